// Unit4: the search dialog TForm4. The user chooses the base to search with two check boxes
// (private persons, enterprises or both), types criteria into the fields of that choice and
// starts the search with "Поиск", which narrows the main window's views through bound
// parameters, or leaves with "Отмена". Created once at start-up and only hidden between uses:
// check boxes, field texts and every change of look persist from one opening to the next.
#pragma once

#include "search/clickedit.h"
#include "search/criteria.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace directory {
class Query;
}

namespace Ui {
class TForm4;
}

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

class TForm4 : public QDialog {
    Q_OBJECT

public:
    // Brings page 0 (private persons) or 1 (enterprises) of the main window to the front the
    // way the program does it, so the main window's page-change handling does not run.
    using ShowPage = std::function<void(int page)>;

    // privateView and enterpriseView: the main window's two views (Query1, Query2), which a
    // search gives new texts and opens; they must outlive the dialog.
    TForm4(directory::Query *privateView, directory::Query *enterpriseView, ShowPage showPage,
           QWidget *parent = nullptr);
    ~TForm4() override;

    // The criteria of the last search, as stored (each search overwrites those of its mode).
    const search::Criteria &searchCriteria() const { return SearchCriteria; }
    // Sets the two check boxes, private persons first; each change runs its click response.
    void chooseBases(bool privatePersons, bool enterprises);

    // Reads the two check boxes, gives the dialog the look of the resulting mode and returns it.
    search::SearchMode Group();

    void CheckBox1Click();
    void CheckBox2Click();
    // Closes the dialog; the modal run ends with its cancel result.
    void SpeedButton1Click();
    // "Поиск": the mode, the search read from its fields (a refusal of the whole search shows
    // the phone message and puts the focus in its field), the criteria stored, RunSearch, then
    // the page of the mode.
    void Button1Click();
    // Gives the views of the search their queries and opens them (in mode 3 the enterprises
    // first), then closes the dialog. A view's refused query throws its refusal's message as
    // uikit::Error, with the views before it searched and that view closed holding its query;
    // errors of the engine leave it uncaught. The dialog then stays open.
    void RunSearch(const search::Search &chosen);

    // Each selects the whole text of its own field.
    void Edit1Click();
    void Edit2Click();
    void Edit3Click();
    void Edit4Click();
    void Edit5Click();
    void Edit6Click();
    void Edit7Click();
    void Edit8Click();
    void Edit9Click();
    void Edit10Click();
    void Edit11Click();
    void Edit12Click();
    void Edit13Click();
    void Edit14Click();

private:
    // The controls of the layout, reached by the tests through their object names.
    std::unique_ptr<Ui::TForm4> ui;

    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4;
    QCheckBox *CheckBox1, *CheckBox2;
    search::ClickEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9,
        *Edit10, *Edit11, *Edit12, *Edit13, *Edit14;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9,
        *Label10, *Label11, *Label12, *Label13, *Label14, *Label15, *Label16, *Label17, *Label18,
        *Label19;
    QToolButton *SpeedButton1;
    QPushButton *Button1;

    // The criteria of the last search, as stored (each search overwrites those of its mode).
    search::Criteria SearchCriteria;

    void connectHandlers();
    void fitLabels();
    void nameFields();
    // The field EditN by its number N (1 to 14), as the criterion table names it.
    search::ClickEdit *field(int number) const;

    directory::Query *privateView_;
    directory::Query *enterpriseView_;
    ShowPage showPage_;
};
