// QuickRep: the report operations (the report engine fills them in).
#include "reports/quickrep.h"

namespace reports {

QuickRep::QuickRep(directory::Query *view, QObject *parent) : QObject(parent), view_(view) {}

void QuickRep::Preview() {}

void QuickRep::Print() {}

} // namespace reports
