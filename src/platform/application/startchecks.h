#pragma once

// What the start checks before and just after Qt starts, and how a start
// that cannot go on ends: with one German line on standard error, named
// after the program file, and exit code 1. Libraries that cannot allocate,
// or that run out of stack, crash or hang rather than say so; what the
// program can see coming it says first.

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

class QApplication;

// The name the start's messages begin with: the program file's, its folder
// removed. Set before anything is checked.
void SetProgramName(const char* programFile);

// "ptalvek: message" on standard error, and exit code 1.
[[noreturn]] void EndStart(const QString& message);

// What escaped the start (an unreadable window description, memory that ran
// out) said as EndStart says it.
[[noreturn]] void EndStart(std::exception_ptr escaped);

// Ends the start where ulimit -v, -d or -s leaves the program less than it
// needs; under a limit of memory, the threads Qt starts are made to fit it.
// Before Qt starts.
void EndUnlessLimitsSuffice();

// Ends the start where the window, at the scale of its screen, would be
// larger than X11 and Qt's painting can address (32767 pixels), or where the
// memory cannot hold its pictures: the three copies on their way to the
// screen may take no more beyond their size at scale 1 than an eighth of
// the machine's memory, nor than a limit (ulimit -v, -d) leaves beyond the
// least the program needs. The window is `designedWidth` by
// `designedHeight` logical pixels. After Qt has started, before the first
// window.
void EndUnlessScaleFits(int designedWidth, int designedHeight);

// Qt's scale factors rounded to whole ones, the screen's and one the user
// set in QT_SCALE_FACTOR. Before Qt starts.
void RoundScaleFactors();

// Qt's own texts in German, for the application `qt`. Once Qt has started.
void LoadGermanTexts(QApplication* qt);

// Qt asks for the user's runtime folder while it starts, and where
// XDG_RUNTIME_DIR names none it warns in English and makes one in the
// temporary folder that nobody removes. It is given a folder of the
// program's own for its start instead, which is removed from the temporary
// folder as soon as it is made and reached through the program's open
// descriptor of it: nothing is left behind should the program be killed at
// any moment after. Where the temporary folder takes no folder, Qt is given
// none to look into and says nothing.
class StartRuntimeFolder {
public:
    StartRuntimeFolder();
    StartRuntimeFolder(const StartRuntimeFolder&) = delete;
    StartRuntimeFolder& operator=(const StartRuntimeFolder&) = delete;
    ~StartRuntimeFolder();

    // Called once the folder is made, for a test that kills the program
    // there.
    static void CallWhenMade(std::function<void()> call);

private:
    int descriptor_ = -1;
    bool given_ = false;
};
