/*
 * Holds one program-wide screen pointer, possibly null; each wait keeps the one it began on, so
 * both calls match.
 */
#include "DBScreen.h"

namespace {
TDBScreen* installedScreen = nullptr;
}

TDBScreen* DBScreen() {
    return installedScreen;
}

void SetDBScreen(TDBScreen* screen) {
    installedScreen = screen;
}

TDBWait::TDBWait() : screen_(installedScreen) {
    if (screen_)
        screen_->BeginWait();
}

TDBWait::~TDBWait() {
    if (screen_)
        screen_->EndWait();
}
