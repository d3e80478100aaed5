// view-texts: writes every query text the program runs on its two views, taken from the
// program's own definitions, as files that a script can hand to dirquery.
//
//   view-texts OUT SURNAME FIRSTNAME STREET HOUSE LOCALITY DEPARTMENT ENTERPRISE
//
// For each text NAME it writes OUT/NAME.sql (the text as the engine gets it, lines joined by a
// line feed as the program joins them) and OUT/NAME.args (dirquery's parameter options, one a
// line: "-t" or "-i" and then NAME=VALUE, bound as the program binds them). The texts: both
// initial view texts, the initial count text, both count texts, the eight sort texts and the
// search queries of each search mode over the criteria given (typed as the user would; the
// search dialog's letter cases are applied here as the dialog applies them).
#include "directory/views.h"
#include "search/criteria.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Text {
    std::string name;
    std::string sql;
    std::vector<std::string> args;
};

std::string joined(std::span<const std::string_view> lines)
{
    std::string out;
    for (const std::string_view line : lines) {
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

// The parameter options of a search query, bound as search::runOn binds them.
bool searchText(const std::string &name, const search::SearchQuery &query, std::vector<Text> &out)
{
    Text text{name, query.text.toStdString(), {}};
    if (const search::Refusal *refusal = query.refusal()) {
        std::fprintf(stderr, "view-texts: %s: %s\n", name.c_str(),
                     refusal->message.toStdString().c_str());
        return false;
    }
    for (const search::Condition &c : *query.conditions()) {
        const std::string parameter = c.parameter.toStdString();
        if (c.value.integer) {
            text.args.push_back("-i");
            text.args.push_back(parameter + "=" + std::to_string(*c.value.integer));
        } else {
            text.args.push_back("-t");
            text.args.push_back(parameter + "=" + c.value.text.toStdString());
        }
    }
    if (query.conditions()->isEmpty()) {
        std::fprintf(stderr, "view-texts: %s: no criterion given\n", name.c_str());
        return false;
    }
    out.push_back(std::move(text));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 9) {
        std::fputs("usage: view-texts OUT SURNAME FIRSTNAME STREET HOUSE LOCALITY DEPARTMENT "
                   "ENTERPRISE\n",
                   stderr);
        return 2;
    }
    const fs::path out = argv[1];
    auto arg = [&](int i) { return QString::fromUtf8(argv[i]); };

    std::vector<Text> texts;
    texts.push_back({"private-initial", joined(directory::kPrivateInitialLines), {}});
    texts.push_back({"enterprise-initial", joined(directory::kEnterpriseInitialLines), {}});
    texts.push_back({"count-initial", joined(directory::kCountInitialLines), {}});
    texts.push_back({"private-count", std::string(directory::kPrivateCount), {}});
    texts.push_back({"enterprise-count", std::string(directory::kEnterpriseCount), {}});
    for (std::size_t i = 0; i < directory::kSortOrders.size(); ++i) {
        const directory::SortOrder &order = directory::kSortOrders[i];
        texts.push_back(
            {"sort-" + std::to_string(i),
             std::string(directory::viewText(order.view)) + ' ' + std::string(order.clause),
             {}});
    }

    // The criteria as the search dialog keeps them: the department in lower case, the others
    // in upper case, house numbers as typed.
    search::Criteria criteria;
    criteria.surname = search::upperCase(arg(2));
    criteria.firstName = search::upperCase(arg(3));
    criteria.street = search::upperCase(arg(4));
    criteria.house = arg(5);
    criteria.locality = search::upperCase(arg(6));
    criteria.department = search::lowerCase(arg(7));
    criteria.enterprise = search::upperCase(arg(8));

    // Each mode with the criteria it takes: mode 1 and 2 by names, mode 3 by the address.
    search::Criteria byName = criteria;
    byName.street.clear();
    byName.house.clear();
    byName.locality.clear();
    search::Criteria byAddress;
    byAddress.street = criteria.street;
    byAddress.house = criteria.house;
    byAddress.locality = criteria.locality;
    const bool ok =
        searchText("search-private", search::privateSearch(byName, search::Private), texts) &&
        searchText("search-enterprise", search::enterpriseSearch(byName, search::Enterprise),
                   texts) &&
        searchText("search-both-private", search::privateSearch(byAddress, search::Mixed), texts) &&
        searchText("search-both-enterprise", search::enterpriseSearch(byAddress, search::Mixed),
                   texts);
    if (!ok)
        return 1;

    std::error_code ec;
    fs::create_directories(out, ec);
    for (const Text &text : texts) {
        std::ofstream sql(out / (text.name + ".sql"), std::ios::binary | std::ios::trunc);
        sql << text.sql;
        std::ofstream args(out / (text.name + ".args"), std::ios::binary | std::ios::trunc);
        for (const std::string &a : text.args)
            args << a << '\n';
        if (!sql || !args) {
            std::fprintf(stderr, "view-texts: cannot write into %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}
