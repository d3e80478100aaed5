// Unit5: the private-persons report form.
#include "reports/Unit5.h"

namespace reports {

TForm5::TForm5(directory::Query *view, QWidget *parent)
    : QWidget(parent), QuickRep1(new QuickRep(privatePersonsTemplate(), view, this))
{
}

} // namespace reports
