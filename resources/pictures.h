// Registration of the pictures built into the program: they live in a static library, whose
// resources must be registered once before the first use. Safe to call more than once.
#pragma once

namespace resources {

void registerPictures();

} // namespace resources
