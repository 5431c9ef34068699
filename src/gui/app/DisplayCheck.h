#pragma once

// Without a display, the window system's platform plugin ends the program while the
// application object is being made: several lines of its own, then an abort. While a
// TDisplayCheck lives, that end becomes one line on standard error that says how to run the
// program, and exit status 1. The plugin's warnings are held back meanwhile; Passed hands them
// on once the application has its display.
//
//   TDisplayCheck displayCheck;
//   TApplication application(argc, argv);
//   displayCheck.Passed();
class TDisplayCheck {
public:
    TDisplayCheck();
    ~TDisplayCheck();
    TDisplayCheck(const TDisplayCheck&) = delete;
    TDisplayCheck& operator=(const TDisplayCheck&) = delete;

    void Passed();

private:
    bool active_ = true;
};
