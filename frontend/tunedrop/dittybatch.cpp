#include "frontend/tunedrop/dittybatch.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "frontend/tunedrop/dittyoutput.h"
#include "frontend/tunedrop/gamefolder.h"
#include "frontend/tunedrop/outputpath.h"
#include "frontend/tunedrop/soundbudget.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

enum { EXIT_OK = 0, EXIT_FAILED = -1 };

int dittyworkers(const char* setting) {
    if (setting && *setting) {
        char* end = nullptr;
        long n = strtol(setting, &end, 10);
        if (*end == '\0' && n >= 1) return n > 1024 ? 1024 : static_cast<int>(n);
    }
    unsigned processors = std::thread::hardware_concurrency();
    return processors ? static_cast<int>(processors) : 1;
}

static int64_t physicalmemory() {
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) return static_cast<int64_t>(status.ullTotalPhys);
#else
    long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pagesize > 0) return static_cast<int64_t>(pages) * pagesize;
#endif
    return 0;
}

int64_t dittymemorylimit() {
    const int64_t most = int64_t{1} << 30;
    int64_t quarter = physicalmemory() / 4;
    return quarter > 0 && quarter < most ? quarter : most;
}

namespace {

// One thing a conversion printed: text, or a call of the progress bar.
struct RECORD {
    bool isprogress;
    int percentage;
    std::string text;
};

struct JOB {
    const char* argument;
    bool waitsforearlier = false;  // reads what an earlier file makes
    std::vector<RECORD> records;   // everything printed so far
    size_t printed = 0;            // records already on the console
    bool haslastcells = false;
    int lastcells = 0;  // the bar's cells in the last progress record
    bool done = false;
    STAGEDDITTY staged;
};

// The name a file is known by, to tell whether two arguments name one
// file: made absolute, through the links of its existing part, and on
// Windows without regard to case.
std::string filekey(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path path = fs::weakly_canonical(fs::absolute(fs::path(name), error), error);
    if (error) path = fs::path(name).lexically_normal();
    std::string key = path.string();
#ifdef _WIN32
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
#endif
    return key;
}

bool isconsolename(const char* argument) { return strlen(argument) >= 4 && strncmp(argument, "con:", 4) == 0; }

class BATCH {
public:
    BATCH(char** arguments, int count, const DITTYSETTINGS& settings)
        : settings(settings), budget(dittymemorylimit()), jobs(static_cast<size_t>(count)) {
        std::string prefix = dittyfolderprefix();
        std::set<std::string> outputs;
        for (int i = 0; i < count; i++) {
            JOB& job = jobs[static_cast<size_t>(i)];
            job.argument = arguments[i];
            job.waitsforearlier = isconsolename(job.argument) || outputs.count(filekey(job.argument)) != 0;
            std::string output;
            if (dittyoutputpath(prefix, job.argument, output)) outputs.insert(filekey(output));
        }
    }

    int run(int workers);

private:
    class BATCHOUTPUT : public DITTYOUTPUT {
    public:
        BATCHOUTPUT(BATCH& batch, JOB& job) : batch(batch), job(job) {}
        void text(const std::string& text) override { batch.record(job, RECORD{false, 0, text}); }
        void progress(int percentage) override {
            // a drawing with the cells of the one before would print nothing
            int cells = percentage >> 2;
            if (job.haslastcells && cells == job.lastcells) return;
            job.haslastcells = true;
            job.lastcells = cells;
            batch.record(job, RECORD{true, percentage, std::string()});
        }

    private:
        BATCH& batch;
        JOB& job;
    };

    void record(JOB& job, RECORD&& record) {
        {
            std::lock_guard<std::mutex> hold(lock);
            job.records.push_back(std::move(record));
        }
        changed.notify_all();
    }

    void work();
    void printinturn(JOB& job, DITTYOUTPUT& console);
    void stop(size_t last);

    const DITTYSETTINGS settings;
    SOUNDBUDGET budget;
    std::vector<JOB> jobs;
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;       // the first job no worker has taken
    size_t committed = 0;  // jobs whose ditties are in place (or refused)
    bool stopped = false;
};

void BATCH::work() {
    for (;;) {
        std::unique_lock<std::mutex> hold(lock);
        if (stopped || next >= jobs.size()) return;
        size_t index = next++;
        JOB& job = jobs[index];
        if (job.waitsforearlier) changed.wait(hold, [&] { return stopped || committed >= index; });
        if (stopped) return;
        hold.unlock();
        BATCHOUTPUT out(*this, job);
        convertditty(job.argument, settings, out, &budget, job.staged);
        hold.lock();
        job.done = true;
        hold.unlock();
        changed.notify_all();
    }
}

// Prints the job's records as they come, until it is done.
void BATCH::printinturn(JOB& job, DITTYOUTPUT& console) {
    for (;;) {
        std::vector<RECORD> pending;
        bool done;
        {
            std::unique_lock<std::mutex> hold(lock);
            if (job.printed == job.records.size() && !job.done) {
                // what the file printed so far shows while it works on
                hold.unlock();
                fflush(stdout);
                hold.lock();
                changed.wait(hold, [&] { return job.printed < job.records.size() || job.done; });
            }
            pending.assign(job.records.begin() + static_cast<std::ptrdiff_t>(job.printed), job.records.end());
            job.printed = job.records.size();
            done = job.done;
        }
        for (const RECORD& record : pending) {
            if (record.isprogress)
                console.progress(record.percentage);
            else
                console.text(record.text);
        }
        if (done) return;
    }
}

// Ends the run after job `last`: no job starts any more, the ones under
// way finish, and what they made is removed.
void BATCH::stop(size_t last) {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopped = true;
    }
    budget.close();
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    for (size_t i = last + 1; i < jobs.size(); i++) dropditty(jobs[i].staged);
}

int BATCH::run(int workers) {
    try {
        for (int w = 0; w < workers; w++) threads.emplace_back(&BATCH::work, this);
    } catch (const std::system_error&) {
        // the system gives no more threads: the ones there are do the work
    }
    // without any, this thread converts everything before printing it
    if (threads.empty()) work();
    CONSOLEOUTPUT console;
    int status = EXIT_FAILED;
    for (size_t i = 0; i < jobs.size(); i++) {
        printinturn(jobs[i], console);
        if (commitditty(jobs[i].staged, console)) status = EXIT_OK;
        {
            std::lock_guard<std::mutex> hold(lock);
            committed = i + 1;
        }
        changed.notify_all();
        if (status == EXIT_FAILED) {
            stop(i);
            return EXIT_FAILED;
        }
    }
    for (std::thread& thread : threads) thread.join();
    return status;
}

}  // namespace

int importditties(char** arguments, int count, const DITTYSETTINGS& settings, int workers) {
    if (count <= 0) return EXIT_OK;
    if (workers > count) workers = count;
    if (workers <= 1) {
        int status = EXIT_FAILED;
        for (int i = 0; i < count; i++) {
            if (importditty(arguments[i], settings)) status = EXIT_OK;
            if (status == EXIT_FAILED) return EXIT_FAILED;
        }
        return status;
    }
    BATCH batch(arguments, count, settings);
    return batch.run(workers);
}
