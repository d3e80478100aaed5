// Project1: the program's start-up sequence, from the application's initialisation to the end
// of the message loop.
#pragma once

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "reports/Unit5.h"
#include "reports/Unit6.h"
#include "search/Unit4.h"

#include "engine/engine.h"

#include <memory>

class QApplication;

namespace shell {

// The windows of the program, one instance each for the whole run, and the database of the
// working directory that their queries read, made first and dropped last.
struct Windows {
    std::unique_ptr<engine::Database> database;
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm3> Form3; // the splash screen, hidden once start-up is done
    std::unique_ptr<TForm4> Form4; // the search dialog, over Form1's two views
    std::unique_ptr<reports::TForm5> Form5;
    std::unique_ptr<reports::TForm6> Form6;
};

// The application's initialisation: font substitutes for the fonts the layouts name, the
// program's icon and Qt's Russian translation.
void initialiseApplication(QApplication &app);

// Creates the windows and shows the main window. When a view cannot be opened the error box
// shows the engine's message and nullptr comes back; the main window is never shown then.
std::unique_ptr<Windows> createWindows(TickSource ticks = systemTicks);

// The whole start-up sequence and the message loop. Returns the exit code: 0 after a normal
// end, 1 when start-up stopped because a view could not be opened.
int run(QApplication &app);

} // namespace shell
