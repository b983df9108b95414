// Where a conversion's console output goes: its messages, its progress bar
// and the support layer's diagnostics. Converting one file at a time the
// output is printed at once; a conversion running beside others keeps it
// (a BATCHOUTPUT) until its turn comes, and it is then printed through the
// same console calls.
#pragma once
#include <string>

class DITTYOUTPUT {
public:
    virtual ~DITTYOUTPUT() = default;
    // A message, as printf formats it.
    void say(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    virtual void text(const std::string& text) = 0;
    // The library's progress callback, as a percentage.
    virtual void progress(int percentage) = 0;
};

// Straight to the console: the progress bar and standard output.
class CONSOLEOUTPUT : public DITTYOUTPUT {
public:
    void text(const std::string& text) override;
    void progress(int percentage) override;
};

// Makes `output` this thread's destination for the library's progress and
// the support layer's diagnostics while the object lives; it installs the
// progress callback with VORAL_setprogress.
class DITTYOUTPUTSCOPE {
public:
    explicit DITTYOUTPUTSCOPE(DITTYOUTPUT& output);
    ~DITTYOUTPUTSCOPE();
    DITTYOUTPUTSCOPE(const DITTYOUTPUTSCOPE&) = delete;
    DITTYOUTPUTSCOPE& operator=(const DITTYOUTPUTSCOPE&) = delete;
};

// The callback DITTYOUTPUTSCOPE installs: hands the percentage to this
// thread's output.
void dittyprogress(int percentage);
