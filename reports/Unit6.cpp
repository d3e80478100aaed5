// Unit6: the enterprises report form.
#include "reports/Unit6.h"

namespace reports {

TForm6::TForm6(directory::Query *view, QWidget *parent)
    : QWidget(parent), QuickRep1(new QuickRep(enterprisesTemplate(), view, this))
{
}

} // namespace reports
