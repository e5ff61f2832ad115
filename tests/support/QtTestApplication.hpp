#pragma once
// One QApplication for a whole test program (views need one, and it must exist before any
// test makes a QCoreApplication of its own), made before the first test runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>

namespace korvala::testing {

class QtApplicationEnvironment : public ::testing::Environment {
  public:
    explicit QtApplicationEnvironment(const char* name) : name_(name) {}
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static std::string name;
        name = name_;
        static char* argv[] = {name.data(), nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::string name_;
    std::unique_ptr<QApplication> app_;
};

/// Registers the environment; call once per test program from a namespace-scope initialiser.
inline bool registerQtApplication(const char* name) {
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment(name));
    return true;
}

}  // namespace korvala::testing
