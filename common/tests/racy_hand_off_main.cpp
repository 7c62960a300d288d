// A worker hands a result to the GUI thread, and with "racy" writes it again
// after the hand-off. Built with ThreadSanitizer only: run with the
// project's suppressions, the racy hand-off must be reported and the
// correct one must not, or the suppressions hide what they must not.
//
//   racy_hand_off correct|racy

#include "common/hand_off_point.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "correct") != 0 && std::strcmp(argv[1], "racy") != 0)) {
        std::fputs("usage: racy_hand_off correct|racy\n", stderr);
        return 2;
    }
    const bool racy = std::strcmp(argv[1], "racy") == 0;
    QCoreApplication application(argc, argv);
    // Many hand-offs, so that some find the GUI thread awake: Qt then
    // hands the event over without waking the loop at all.
    constexpr int kHandOffs = 200;
    int received = 0;
    std::vector<std::string> results(kHandOffs);
    brevant::HandOffPoint point;
    std::thread worker([&] {
        for (int k = 0; k < kHandOffs; ++k) {
            const std::string result = "result " + std::to_string(k);
            if (!racy) {
                results[k] = result;
            }
            point.post([&, k, result] {
                if (results[k] != result && !racy) {
                    std::fprintf(stderr, "hand-off %d saw \"%s\"\n", k, results[k].c_str());
                }
                if (++received == kHandOffs) {
                    QCoreApplication::quit();
                }
            });
            if (racy) {
                results[k] = result; // after the hand-off: nothing orders it
            }
        }
    });
    const int status = QCoreApplication::exec();
    worker.join();
    std::printf("%d hand-offs received\n", received);
    return status;
}
