/*
 * Creates the one form, stored in ftalvek, and runs the application.
 */
#include "platform/application/application.h"
#include "utalvek.h"

int main(int, char* argv[])
{
    TApplication application(argv[0]);
    Application->Initialize();
    Application->CreateForm(ftalvek);
    Application->Run();
    return 0;
}
