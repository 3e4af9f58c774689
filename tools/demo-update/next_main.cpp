// The build that the demo's update installs: the kiosk itself, reporting the next version, so
// that a demo user sees the update arrive (scripts/run-demo.sh packs and signs it).
#include "app/kiosk_app.h"

int main(int argc, char *argv[])
{
    return kelvo::runKiosk(argc, argv, KELVO_DEMO_NEXT_VERSION);
}
