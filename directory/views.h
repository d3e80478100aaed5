// The query texts of the two directory views, their sort orders and the two counts.
//
// These texts run verbatim through the engine: the odd blanks ("SELECT  M.NTLF", "U. NAME",
// "FROM  Data"), the two spellings of the data folder and of the locality table, and the line
// breaks of the initial texts are kept on purpose. Plain C++ without Qt, so the tools and
// benchmarks can use the same texts as the program.
#pragma once

#include <array>
#include <string_view>

namespace directory {

// Initial text of Query1: the private-persons view, five lines.
inline constexpr std::array<std::string_view, 5> kPrivateInitialLines = {
    "SELECT T.NTLF, F.FAM, F.IMIA, F.OTCH, U.NAME, F.DOM, F.KV, P.NAME",
    "FROM  Data\\Lico.dbf F, Data\\PayTLF.dbf T, Data\\ULICA.dbf U, Data\\Punkt.dbf P",
    "WHERE F.LSCHET=T.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA",
    "               AND P.Punkt=F.Punkt AND T.NTLF<>0",
    "ORDER BY T.NTLF",
};

// Initial text of Query2: the enterprises view, four lines.
inline constexpr std::array<std::string_view, 4> kEnterpriseInitialLines = {
    "SELECT  M.NTLF, M.NAME, F.NAME, U. NAME, F.DOM, P.NAME",
    "FROM Data\\MESTO.dbf M, Data\\FIRMA.dbf F, Data\\PUNKT.dbf P, Data\\ULICA.dbf U",
    "WHERE M.LSCHET=F.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND P.PUNKT=F.PUNKT",
    "ORDER BY M.NTLF",
};

// Initial text of Query3: the private-persons count, three lines; the first two end in a blank.
inline constexpr std::array<std::string_view, 3> kCountInitialLines = {
    "SELECT Count(T.NTLF) ",
    "FROM  Data\\Lico.dbf F, Data\\PayTLF.dbf T, Data\\ULICA.dbf U, Data\\Punkt.dbf P ",
    "WHERE F.LSCHET=T.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND P.Punkt=F.Punkt AND "
    "T.NTLF<>0",
};

// The view texts, one line without an order: sort texts and search queries start from them.
inline constexpr std::string_view kPrivateView =
    "SELECT T.NTLF,F.FAM, F.IMIA, F.OTCH, U.NAME, F.DOM, F.KV, P.NAME FROM  DATA\\Lico.dbf F, "
    "DATA\\PayTLF.dbf T, DATA\\ULICA.dbf U, DATA\\Punkt.dbf P WHERE F.LSCHET=T.LSCHET AND "
    "U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND P.Punkt=F.Punkt AND T.NTLF<>0";

inline constexpr std::string_view kEnterpriseView =
    "SELECT  M.NTLF, M.NAME, F.NAME, U. NAME, F.DOM, P.NAME FROM Data\\MESTO.dbf M, "
    "Data\\FIRMA.dbf F, Data\\PUNKT.dbf P, Data\\ULICA.dbf U WHERE M.LSCHET=F.LSCHET AND "
    "U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND P.PUNKT=F.PUNKT";

// The count texts, each yielding one row with the integer column "COUNT OF NTLF".
inline constexpr std::string_view kPrivateCount =
    "SELECT Count(T.NTLF) FROM  Data\\Lico.dbf F, Data\\PayTLF.dbf T, Data\\ULICA.dbf U, "
    "Data\\Punkt.dbf P WHERE F.LSCHET=T.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND "
    "P.Punkt=F.Punkt AND T.NTLF<>0";

inline constexpr std::string_view kEnterpriseCount =
    "SELECT Count(M.NTLF) FROM Data\\MESTO.dbf M, Data\\FIRMA.dbf F, Data\\PUNKT.dbf P, "
    "Data\\ULICA.dbf U WHERE M.LSCHET=F.LSCHET AND U.PUNKT=F.PUNKT AND U.ULICA=F.ULICA AND "
    "P.PUNKT=F.PUNKT";

inline constexpr std::string_view kCountColumn = "COUNT OF NTLF";

// A sort text is the view text, one blank and the clause.
enum class View { Private, Enterprise };

struct SortOrder {
    View view;
    std::string_view clause;
};

inline constexpr SortOrder kSortPrivateByPhone{View::Private, "ORDER BY T.NTLF"};
inline constexpr SortOrder kSortPrivateBySurname{View::Private, "ORDER BY F.FAM"};
inline constexpr SortOrder kSortPrivateByStreet{View::Private, "ORDER BY U.NAME"};
inline constexpr SortOrder kSortPrivateByLocality{View::Private, "ORDER BY P.NAME"};
inline constexpr SortOrder kSortEnterpriseByPhone{View::Enterprise, "ORDER BY M.NTLF"};
inline constexpr SortOrder kSortEnterpriseByDepartment{View::Enterprise, "ORDER BY M.NAME"};
inline constexpr SortOrder kSortEnterpriseByEnterprise{View::Enterprise, "ORDER BY F.NAME"};
inline constexpr SortOrder kSortEnterpriseByStreet{View::Enterprise, "ORDER BY U.NAME"};

inline constexpr std::array<SortOrder, 8> kSortOrders = {
    kSortPrivateByPhone,         kSortPrivateBySurname,   kSortPrivateByStreet,
    kSortPrivateByLocality,      kSortEnterpriseByPhone,  kSortEnterpriseByDepartment,
    kSortEnterpriseByEnterprise, kSortEnterpriseByStreet,
};

inline constexpr std::string_view viewText(View view)
{
    return view == View::Private ? kPrivateView : kEnterpriseView;
}

} // namespace directory
