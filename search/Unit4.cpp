// Unit4: the search dialog TForm4.
#include "search/Unit4.h"

#include "ui_Unit4.h"

#include "directory/query.h"
#include "ui/centre.h"
#include "ui/errorbox.h"
#include "ui/guard.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <array>
#include <optional>
#include <utility>
#include <variant>

using search::SearchMode;

// Builds the dialog in a fixed order: setupUi creates the widgets, the members are pointed at
// them, the window is styled, and the handlers are connected last, so nothing done before that
// reaches a handler. Group is not called here; it first runs when a check box changes or Button1
// is clicked. The two views are only pointed to, so they must outlive the searches started here.
TForm4::TForm4(directory::Query *privateView, directory::Query *enterpriseView, ShowPage showPage,
               QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TForm4>()), privateView_(privateView),
      enterpriseView_(enterpriseView), showPage_(std::move(showPage))
{
    ui->setupUi(this);
    // Centred by the size it takes when shown, frame included.
    uikit::keepCentred(*this);
    // These members are shortcuts to widgets that setupUi has just made. The widgets belong to the
    // dialog through Qt's parent chain, so they must not be deleted through these pointers.
    GroupBox1 = ui->GroupBox1;
    GroupBox2 = ui->GroupBox2;
    GroupBox3 = ui->GroupBox3;
    GroupBox4 = ui->GroupBox4;
    CheckBox1 = ui->CheckBox1;
    CheckBox2 = ui->CheckBox2;
    Edit1 = ui->Edit1;
    Edit2 = ui->Edit2;
    Edit3 = ui->Edit3;
    Edit4 = ui->Edit4;
    Edit5 = ui->Edit5;
    Edit6 = ui->Edit6;
    Edit7 = ui->Edit7;
    Edit8 = ui->Edit8;
    Edit9 = ui->Edit9;
    Edit10 = ui->Edit10;
    Edit11 = ui->Edit11;
    Edit12 = ui->Edit12;
    Edit13 = ui->Edit13;
    Edit14 = ui->Edit14;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Label3 = ui->Label3;
    Label4 = ui->Label4;
    Label5 = ui->Label5;
    Label6 = ui->Label6;
    Label7 = ui->Label7;
    Label8 = ui->Label8;
    Label9 = ui->Label9;
    Label10 = ui->Label10;
    Label11 = ui->Label11;
    Label12 = ui->Label12;
    Label13 = ui->Label13;
    Label14 = ui->Label14;
    Label15 = ui->Label15;
    Label16 = ui->Label16;
    Label17 = ui->Label17;
    Label18 = ui->Label18;
    Label19 = ui->Label19;
    SpeedButton1 = ui->SpeedButton1;
    Button1 = ui->Button1;

    // Close box and system menu, minimise, no maximise; the client area keeps its size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(278, 391);
    // Works on a copy of the palette, so the new window colour takes effect only with setPalette
    // below.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);

    // The size is set in pixels rather than points, so the notice does not grow with the screen's
    // resolution setting inside a client area of fixed size.
    QFont notice(QStringLiteral("Times New Roman"));
    notice.setPixelSize(19);
    Label15->setFont(notice);
    // Covered by the field group boxes until both are hidden (Group shows it then).
    Label15->setVisible(false);

    // fitLabels and nameFields read texts and tool tips that setupUi has set, so they cannot move
    // before it.
    fitLabels();
    nameFields();
    connectHandlers();
}

// Defined here, where ui_Unit4.h makes Ui::TForm4 a complete type, which std::unique_ptr needs to
// delete it.
TForm4::~TForm4() = default;

// Turns a field number from 1 to 14 into its edit: 1 gives index 0, Edit1, and 14 gives index 13,
// Edit14. Any other number makes at() throw std::out_of_range; 0 becomes -1, which the cast turns
// into a huge index.
search::ClickEdit *TForm4::field(int number) const
{
    const std::array<search::ClickEdit *, 14> fields = {Edit1,  Edit2,  Edit3,  Edit4, Edit5,
                                                        Edit6,  Edit7,  Edit8,  Edit9, Edit10,
                                                        Edit11, Edit12, Edit13, Edit14};
    return fields.at(static_cast<std::size_t>(number - 1));
}

void TForm4::fitLabels()
{
    // Label15 is left out of the list and keeps the size the form gives it.
    for (QLabel *label :
         {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10, Label11,
          Label12, Label13, Label14, Label16, Label17, Label18, Label19}) {
        label->adjustSize();
    }
}

void TForm4::nameFields()
{
    // A screen reader names each field by its label, as a sighted user reads it.
    const std::pair<QLabel *, search::ClickEdit *> rows[] = {
        {Label1, Edit9},   {Label2, Edit2},   {Label3, Edit3},   {Label4, Edit4},
        {Label5, Edit5},   {Label6, Edit6},   {Label7, Edit7},   {Label8, Edit8},
        {Label9, Edit1},   {Label10, Edit10}, {Label11, Edit11}, {Label12, Edit12},
        {Label13, Edit13}, {Label14, Edit14},
    };
    // Labels and edits do not pair by number throughout: Label1 names Edit9 and Label9 names
    // Edit1. The text is copied once, so a label changed later needs its name set again.
    for (const auto &[label, edit] : rows) {
        edit->setAccessibleName(label->text());
    }
    // A control without a tool tip of its own is described by the one of GroupBox2.
    for (QWidget *control :
         std::initializer_list<QWidget *>{CheckBox1, CheckBox2, SpeedButton1, Button1}) {
        control->setAccessibleDescription(control->toolTip().isEmpty() ? GroupBox2->toolTip()
                                                                       : control->toolTip());
    }
}

void TForm4::connectHandlers()
{
    // toggled also fires when code changes the box, so chooseBases updates the dialog just as a
    // click does. It stays silent when the state does not change.
    uikit::connect(CheckBox1, &QCheckBox::toggled, this, &TForm4::CheckBox1Click);
    uikit::connect(CheckBox2, &QCheckBox::toggled, this, &TForm4::CheckBox2Click);
    uikit::connect(SpeedButton1, &QToolButton::clicked, this, &TForm4::SpeedButton1Click);
    uikit::connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    using search::ClickEdit;
    uikit::connect(Edit1, &ClickEdit::clicked, this, &TForm4::Edit1Click);
    uikit::connect(Edit2, &ClickEdit::clicked, this, &TForm4::Edit2Click);
    uikit::connect(Edit3, &ClickEdit::clicked, this, &TForm4::Edit3Click);
    uikit::connect(Edit4, &ClickEdit::clicked, this, &TForm4::Edit4Click);
    uikit::connect(Edit5, &ClickEdit::clicked, this, &TForm4::Edit5Click);
    uikit::connect(Edit6, &ClickEdit::clicked, this, &TForm4::Edit6Click);
    uikit::connect(Edit7, &ClickEdit::clicked, this, &TForm4::Edit7Click);
    uikit::connect(Edit8, &ClickEdit::clicked, this, &TForm4::Edit8Click);
    uikit::connect(Edit9, &ClickEdit::clicked, this, &TForm4::Edit9Click);
    uikit::connect(Edit10, &ClickEdit::clicked, this, &TForm4::Edit10Click);
    uikit::connect(Edit11, &ClickEdit::clicked, this, &TForm4::Edit11Click);
    uikit::connect(Edit12, &ClickEdit::clicked, this, &TForm4::Edit12Click);
    uikit::connect(Edit13, &ClickEdit::clicked, this, &TForm4::Edit13Click);
    uikit::connect(Edit14, &ClickEdit::clicked, this, &TForm4::Edit14Click);
}

// Reads both check boxes, arranges the dialog for them and returns the matching mode. The four
// conditions exclude each other, so exactly one block runs. Calling it again with the same boxes
// gives the same arrangement, which lets Button1Click use it just to learn the mode. The notice
// depends on isHidden, which looks at the group boxes' own state and so works before the dialog is
// on screen.
SearchMode TForm4::Group()
{
    const bool persons = CheckBox1->isChecked();
    const bool enterprises = CheckBox2->isChecked();
    SearchMode mode = search::NoBase;
    if (!persons && !enterprises) {
        GroupBox3->hide();
        GroupBox4->hide();
        Button1->setEnabled(false);
        mode = search::NoBase;
    }
    if (persons && !enterprises) {
        GroupBox3->show();
        GroupBox4->hide();
        GroupBox3->setTitle(QStringLiteral("Частные лица"));
        // The mixed case hides these rows, so they have to be brought back here.
        for (QWidget *row : std::initializer_list<QWidget *>{Edit2, Edit3, Edit4, Edit7, Label2,
                                                             Label3, Label4, Label7}) {
            row->show();
        }
        Button1->setEnabled(true);
        mode = search::Private;
    }
    if (!persons && enterprises) {
        GroupBox3->hide();
        GroupBox4->show();
        Button1->setEnabled(true);
        mode = search::Enterprise;
    }
    if (persons && enterprises) {
        GroupBox3->setToolTip(QStringLiteral("Смешанный поиск"));
        GroupBox4->hide();
        GroupBox3->show();
        GroupBox3->setTitle(QStringLiteral("Поиск..."));
        for (QWidget *row : std::initializer_list<QWidget *>{Edit2, Edit3, Edit4, Edit7, Label2,
                                                             Label3, Label4, Label7}) {
            row->hide();
        }
        Button1->setEnabled(true);
        mode = search::Mixed;
    }
    // Qt draws a group box over its parent only where it paints, so the notice below the two
    // field group boxes is shown exactly when both are hidden, as it would be seen.
    Label15->setVisible(GroupBox3->isHidden() && GroupBox4->isHidden());
    return mode;
}

// Each box that changes runs Group by itself. Going from persons only to enterprises only passes
// through the state with neither box set; the second change then gives the enterprise arrangement.
void TForm4::chooseBases(bool privatePersons, bool enterprises)
{
    CheckBox1->setChecked(privatePersons);
    CheckBox2->setChecked(enterprises);
}

void TForm4::CheckBox1Click()
{
    Group();
}

void TForm4::CheckBox2Click()
{
    Group();
}

void TForm4::SpeedButton1Click()
{
    reject();
}

void TForm4::Button1Click()
{
    const SearchMode mode = Group();
    if (mode == search::NoBase) {
        return; // "Поиск" is disabled then; nothing to search
    }

    // The fields are read by number through the lambda, and the result holds either a complete
    // search or a refusal, never both.
    std::variant<search::Search, search::Refusal> read =
        search::searchFromFields(SearchCriteria, mode, [this](int n) { return field(n)->text(); });
    if (const auto *refusal = std::get_if<search::Refusal>(&read)) {
        // Refused as a whole (a phone that is no number): nothing is stored or run, and the
        // user is taken back to the field at fault.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка"), refusal->message,
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("PhoneErrorBox"));
        box.exec();
        // Comes after exec returns, when the message box has closed and no longer holds the focus.
        field(refusal->field)->setFocus(Qt::OtherFocusReason);
        return;
    }
    const search::Search &chosen = std::get<search::Search>(read);
    // Stored before the search runs, so the criteria are kept even if RunSearch throws; the page
    // switch below is then not reached.
    SearchCriteria = chosen.criteria;

    RunSearch(chosen);

    // Persons switch to page 0 and enterprises to page 1; a mixed search leaves the page alone.
    // The callback may be empty, hence the test.
    if (showPage_ && mode == search::Private) {
        showPage_(0);
    }
    if (showPage_ && mode == search::Enterprise) {
        showPage_(1);
    }
}

// Runs the queries present in the search, each on its own view, and closes the dialog once all
// have succeeded. A view whose query is present must not be null, as it is dereferenced.
void TForm4::RunSearch(const search::Search &chosen)
{
    // In mode 3 the enterprises first, then the private persons.
    const std::pair<directory::Query *, const std::optional<search::SearchQuery> *> runs[] = {
        {enterpriseView_, &chosen.enterprises},
        {privateView_, &chosen.privatePersons},
    };
    for (const auto &[view, query] : runs) {
        // query points to an optional: one star reaches the optional, two reach the query inside
        // it. An empty one means this base was not chosen.
        if (!*query) {
            continue;
        }
        // A null result means success. On a refusal the throw skips the remaining view and the
        // reject below, so the dialog stays open.
        if (const search::Refusal *refusal = search::runOn(*view, **query)) {
            // That view's search is not done; the views searched before keep their results.
            throw uikit::Error(refusal->message);
        }
    }
    reject(); // closes the dialog as "Отмена" does; the openers ignore the result
}

// Selects the whole text on a click, so that typing replaces it; the other edits' handlers do the
// same for their own field.
void TForm4::Edit1Click()
{
    Edit1->selectAll();
}
void TForm4::Edit2Click()
{
    Edit2->selectAll();
}
void TForm4::Edit3Click()
{
    Edit3->selectAll();
}
void TForm4::Edit4Click()
{
    Edit4->selectAll();
}
void TForm4::Edit5Click()
{
    Edit5->selectAll();
}
void TForm4::Edit6Click()
{
    Edit6->selectAll();
}
void TForm4::Edit7Click()
{
    Edit7->selectAll();
}
void TForm4::Edit8Click()
{
    Edit8->selectAll();
}
void TForm4::Edit9Click()
{
    Edit9->selectAll();
}
void TForm4::Edit10Click()
{
    Edit10->selectAll();
}
void TForm4::Edit11Click()
{
    Edit11->selectAll();
}
void TForm4::Edit12Click()
{
    Edit12->selectAll();
}
void TForm4::Edit13Click()
{
    Edit13->selectAll();
}
// A further field would need its own handler like this one, plus entries in field, nameFields and
// connectHandlers.
void TForm4::Edit14Click()
{
    Edit14->selectAll();
}
