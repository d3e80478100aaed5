// The small fixture town with its texts stored as the directory stores them: names, streets,
// places and enterprises in upper case, departments in lower case, so that searches can match.
#pragma once

#include "fixtures.h"

inline fixtures::Town storedTown()
{
    fixtures::Town town = fixtures::smallTown();
    for (auto &p : town.persons) {
        p.surname = p.surname.toUpper();
        p.name = p.name.toUpper();
        p.patronymic = p.patronymic.toUpper();
    }
    for (auto &s : town.streets) {
        s.name = s.name.toUpper();
    }
    for (auto &l : town.localities) {
        l.name = l.name.toUpper();
    }
    for (auto &d : town.departments) {
        d.name = d.name.toLower();
    }
    for (auto &e : town.enterprises) {
        e.name = e.name.toUpper();
    }
    return town;
}
