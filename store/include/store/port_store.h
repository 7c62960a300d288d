#pragma once
// Where the port table (port number -> device path) is kept.

#include <map>
#include <string>

namespace brevant {

inline constexpr int kFirstPortNumber = 1;
inline constexpr int kLastPortNumber = 32;

// Where the table is kept. Numbers outside 1..32 are never passed.
class PortStore {
  public:
    virtual ~PortStore() = default;
    virtual std::map<int, std::string> readPorts() const = 0;
    virtual void writePort(int number, const std::string& path) = 0;
    virtual void erasePort(int number) = 0;
    // Whether writePort() can keep `path`; a file format may have no way to
    // write some texts.
    virtual bool canKeep(const std::string& path) const {
        (void)path;
        return true;
    }
};

// A table that lives only as long as the object (tests, tools).
class MemoryPortStore : public PortStore {
  public:
    std::map<int, std::string> readPorts() const override { return ports_; }
    void writePort(int number, const std::string& path) override { ports_[number] = path; }
    void erasePort(int number) override { ports_.erase(number); }

  private:
    std::map<int, std::string> ports_;
};

} // namespace brevant
