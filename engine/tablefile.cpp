// TableFile: the reader's Table behind the face of engine/tablefile.h. Opening copies the small
// descriptions (fields, notes) and takes the addresses of the records and of each numeric
// column's values, which the table keeps at one place for its life; every cell is then read
// inline through them.
#include "engine/tablefile.h"

#include "dbf/code_page.h"
#include "dbf/table.h"

namespace engine {

namespace {

// The face's enums name the reader's values one for one.
static_assert(int(TableFile::FieldType::Character) == int(dbf::FieldType::Character) &&
              int(TableFile::FieldType::Numeric) == int(dbf::FieldType::Numeric) &&
              int(TableFile::FieldType::Float) == int(dbf::FieldType::Float) &&
              int(TableFile::FieldType::Integer) == int(dbf::FieldType::Integer) &&
              int(TableFile::FieldType::Date) == int(dbf::FieldType::Date) &&
              int(TableFile::FieldType::Logical) == int(dbf::FieldType::Logical) &&
              int(TableFile::FieldType::Other) == int(dbf::FieldType::Other));
static_assert(int(TableFile::EmptyCell::Stars) == int(dbf::EmptyCell::Stars) &&
              int(TableFile::EmptyCell::NotANumber) == int(dbf::EmptyCell::NotANumber) &&
              int(TableFile::EmptyCell::OutOfRange) == int(dbf::EmptyCell::OutOfRange) &&
              int(TableFile::EmptyCell::Fraction) == int(dbf::EmptyCell::Fraction));
} // namespace

std::shared_ptr<const TableFile> TableFile::open(const std::filesystem::path &file,
                                                 std::string_view displayName)
{
    // Read with every byte kept (no number bytes dropped), so raw() always has its bytes.
    std::shared_ptr<const dbf::Table> table = dbf::Table::load(file, displayName);
    std::shared_ptr<TableFile> face(new TableFile);
    const dbf::Table &t = *table;
    face->records_ = t.record(0);
    face->fileRecords_ = t.fileBytes() ? face->records_ : nullptr;
    face->recordLength_ = t.recordLength();
    face->recordCount_ = t.recordCount();
    face->liveCount_ = t.liveCount();

    const dbf::TableInfo &info = t.info();
    face->emptyCellCount_ = info.emptyCells.size();
    Notes &notes = face->notes_;
    notes.version = info.version;
    notes.languageDriver = info.languageDriver;
    notes.dos866 = info.dos866;
    notes.codePageDetected = info.codePageDetected;
    notes.pageFile = info.pageFile;
    notes.pageFileText = info.pageFileText;
    notes.updateYear = info.updateYear;
    notes.updateMonth = info.updateMonth;
    notes.updateDay = info.updateDay;
    notes.lenient = info.lenient;

    face->fields_.reserve(t.fields().size());
    face->numbers_.resize(t.fields().size());
    for (std::size_t i = 0; i < t.fields().size(); ++i) {
        const dbf::Field &f = t.fields()[i];
        face->fields_.push_back(
            {f.name, f.typeCode, FieldType(int(f.type)), f.offset, f.length, f.decimals});
        if (!dbf::isNumeric(f.type))
            continue;
        face->numbers_[i] = t.numeric(i, displayName).view();
    }
    face->table_ = std::move(table);
    return face;
}

TableFile::~TableFile() = default;

TableFile::Cell TableFile::emptyCell(std::size_t i) const
{
    const dbf::TableInfo::Cell &c = table_->info().emptyCells[i];
    return {c.record, c.field, EmptyCell(int(c.why))};
}

std::optional<std::size_t> TableFile::findField(std::string_view name) const
{
    return table_->findField(name);
}

bool TableFile::isNullText(std::uint32_t row, std::size_t field) const
{
    return table_->isNullText(row, field);
}

TableFile::PageVotes TableFile::pageVotes(const char *records) const
{
    const dbf::PageVotes votes = dbf::countPageVotes(records, table_->recordCount(),
                                                     table_->recordLength(), table_->fields());
    return {votes.for866, votes.for1251};
}

} // namespace engine
