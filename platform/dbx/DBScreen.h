#pragma once

// Lets the user interface show that the program waits on the database (the hourglass), without
// the data-access layer knowing any user interface.
class TDBScreen {
public:
    virtual ~TDBScreen() = default;
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
};

// The installed screen, or none.
TDBScreen* DBScreen();
void SetDBScreen(TDBScreen* screen);

// Shows the wait pointer for its own lifetime.
class TDBWait {
public:
    TDBWait();
    ~TDBWait();
    TDBWait(const TDBWait&) = delete;
    TDBWait& operator=(const TDBWait&) = delete;

private:
    TDBScreen* screen_;
};
