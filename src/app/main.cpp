/*
 * Runs the kiosk with the default version and no hooks.
 */
#include "app/kiosk_app.h"

int main(int argc, char *argv[])
{
    return kelvo::runKiosk(argc, argv);
}
