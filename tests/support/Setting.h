#pragma once
// An environment setting for one scope, put back as it was after it. Tests set each one
// before the service they drive starts its threads, since getenv on those threads races
// with setenv.

#include <cstdlib>
#include <optional>
#include <string>

namespace fixture {

class Setting {
public:
    // nullopt unsets the variable for the scope.
    Setting(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        Put(value);
    }
    ~Setting() { Put(old_); }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    void Put(const std::optional<std::string>& value) {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace fixture
