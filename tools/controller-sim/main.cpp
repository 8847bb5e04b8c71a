// controller-sim: plays measurement controllers on loopback addresses so the gateway can be
// tried and tested without hardware. See README.md.
#include "controller_config.h"
#include "event_wait.h"
#include "sim_server.h"

#include "net/descriptor_limit.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

using namespace pelvan::sim;

namespace {

// For errors in the arguments or the configuration, found before any socket is opened;
// kExitFailure covers what goes wrong afterwards.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

struct Options {
    std::string configFile;
    std::string readyFile;
    bool quiet = false;
    bool help = false;
    ControllerConfig commandLine;
    // Tells settings that were given from plain defaults, so main can refuse them together with
    // --config.
    bool hasControllerOptions = false;
};

void printHelp() {
    std::cout << "Usage: controller-sim [--config FILE] [--ready-file PATH] [--quiet] [controller settings]\n"
                 "\n"
                 "Plays measurement controllers on IPv4 loopback addresses (127.0.0.0/8). A controller\n"
                 "answers each request line \"START\" with a header line and its records.\n"
                 "\n"
                 "  --config FILE       controllers from FILE: one [controller] section each, with\n"
                 "                      'key = value' lines (the settings below); '#' starts a comment line\n"
                 "  --ready-file PATH   once every controller listens, write the \"listening\" lines there\n"
                 "  --quiet             no line on stderr per request (problems are still reported)\n"
                 "  --help              this text\n"
                 "\n"
                 "Without --config, one controller (or `count` of them) is made of the settings given as\n"
                 "--KEY VALUE or --KEY=VALUE, e.g. --port 0 --slaves 2 --type v --temperature 49.5\n"
                 "\n"
                 "Settings:\n"
              << settingsHelp()
              << "\n"
                 "Once every controller listens, stdout gets \"listening ADDRESS:PORT\" per controller\n"
                 "(in configuration order, with the port actually bound) and then \"ready\".\n"
                 "SIGINT or SIGTERM (on Windows Ctrl-C, Ctrl-Break or closing the console) ends the\n"
                 "program with exit status 0; a bad setting gives 2, a failure to listen 1.\n";
}

// Both "--port 0" and "--port=0" work. The four options of the program itself are handled here,
// and any other name goes to applySetting, which throws if it does not know it. In the form with a
// blank, the next argument is taken as the value whatever it looks like, even if it begins with
// "--".
Options parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.starts_with("--")) throw ConfigError("unexpected argument '" + arg + "' (see --help)");
        arg.erase(0, 2);
        if (arg == "help") {
            options.help = true;
            // Parsing goes on, so a bad argument after --help still ends in an error instead of
            // the help text.
            continue;
        }
        if (arg == "quiet") {
            options.quiet = true;
            continue;
        }
        std::string value;
        // The first '=' splits, so "--header=a=b" sets header to "a=b". The value is copied out
        // before arg is cut down to the name.
        if (const size_t eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else {
            if (i + 1 >= argc) throw ConfigError("--" + arg + " needs a value");
            value = argv[++i];
        }
        if (arg == "config")
            options.configFile = value;
        else if (arg == "ready-file")
            options.readyFile = value;
        else {
            applySetting(options.commandLine, arg, value);
            options.hasControllerOptions = true;
        }
    }
    return options;
}

// Written under a temporary name and renamed, so a waiting reader sees it whole or not at all.
void writeReadyFile(const std::string& path, const std::vector<std::string>& lines) {
    const std::string temporary = path + ".tmp";
    {
        // The stream closes at the end of this block, before the rename, because Windows normally
        // refuses to rename a file that is still open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);  // LF-ended on Windows too
        for (const std::string& line : lines) out << line << "\n";
        // Also catches a file that could not be opened: the stream stays in its failed state
        // through the writes and the flush.
        if (!out.flush()) throw std::runtime_error(temporary + ": cannot write");
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);  // replaces an older file, also on Windows
    if (error) throw std::runtime_error(path + ": cannot rename " + temporary + ": " + error.message());
}

}  // namespace

// Runs in two stages with an exit status each. The first only reads and checks settings, so a
// mistake there is reported before anything listens. The second opens the sockets, announces them
// and serves until run returns; an exception there, during start-up or later, gives status 1.
int main(int argc, char** argv) {
    Options options;
    std::vector<ControllerConfig> controllers;
    try {
        options = parseArguments(argc, argv);
        if (options.help) {
            printHelp();
            return 0;
        }
        if (!options.configFile.empty()) {
            if (options.hasControllerOptions)
                throw ConfigError("controller settings go in the configuration file when --config is given");
            controllers = loadConfigFile(options.configFile);
        } else {
            // applySetting has checked the values one by one only; loadConfigFile does this whole
            // check itself for each section. Without any settings, the defaults make one
            // controller.
            validate(options.commandLine);
            controllers.push_back(options.commandLine);
        }
        // Comes after validation, since expanding needs an address that parses and a range that
        // stays within loopback.
        controllers = expandGroups(controllers);
    } catch (const std::exception& e) {
        std::cerr << "controller-sim: " << e.what() << "\n";
        return kExitUsage;
    }

    try {
        // Many clients at once need many descriptors: take what the hard limit allows.
        pelvan::raiseDescriptorLimit();
        // Made before listening starts, so a stop requested during start-up is held until the
        // event loop looks at it.
        StopRequest stop;
        SimServer server(std::move(controllers), options.quiet);
        server.listen();
        std::vector<std::string> lines;
        // Asked for only after listen(), because with port 0 the port is not known before that.
        for (const std::string& endpoint : server.endpoints()) lines.push_back("listening " + endpoint);
        if (!options.readyFile.empty()) writeReadyFile(options.readyFile, lines);
        for (const std::string& line : lines) std::cout << line << "\n";
        // std::endl flushes, so a program reading this output through a pipe sees the lines at
        // once and not when a buffer fills up.
        std::cout << "ready" << std::endl;
        server.run(stop);
        if (const std::string reason = stop.reason(); !reason.empty() && !options.quiet)
            std::cerr << "controller-sim: stopped by " << reason << "\n";
    } catch (const std::exception& e) {
        std::cerr << "controller-sim: " << e.what() << "\n";
        return kExitFailure;
    }
    return 0;
}
