// A program for tests that start programs: appends a line to "started.txt" in its current
// directory, then stays alive for the seconds given (default 2) so it can be seen running.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    std::ofstream("started.txt", std::ios::app) << "started\n";
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 2;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
