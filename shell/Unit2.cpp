// Unit2: the About box.
#include "Unit2.h"

TForm2::TForm2(QWidget *parent) : QWidget(parent) {}
