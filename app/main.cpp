#include "app/app.h"
#include "app/winhaupt.h"

int main(int argc, char** argv) {
    // Module state has its initial values already; then the application object
    // with its menu bar and commands, then the main window, which draws the first view.
    App app(argc, argv);
    WINhaupt::instance();
    return app.exec();
}
