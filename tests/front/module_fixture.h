// In-process tests of the web module: a scratch directory for images, and one request
// driven through the module's framework.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "front/web_module.h"
#include "platform/files.h"
#include "support/image_builder.h"

namespace vek::testing {

// A waiter for modules that must never wait: every request is answered before the wait.
struct MustBeSignalled final : platform::Waiter {
    bool waitFor(platform::ManualResetEvent& event, int) override {
        EXPECT_TRUE(event.isSet());
        return event.isSet();
    }
};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir_ = platform::currentDirectory();
        dir_ = std::filesystem::temp_directory_path() /
               ("vek-module-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        platform::setCurrentDirectory(previousDir_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void writeImage(const std::string& name, const std::string& source) {
        std::ofstream(dir_ / name, std::ios::binary) << compileImage(source);
    }
    // One GET request through the module's framework; the response as written.
    static std::string request(front::TWebModule1& module, const std::string& query) {
        const std::map<std::string, std::string> env = {
            {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"PATH_INFO", "/vek"}};
        platform::EnvLookup lookup = [env](std::string_view name) -> std::optional<std::string> {
            auto found = env.find(std::string(name));
            if (found == env.end()) return std::nullopt;
            return found->second;
        };
        std::istringstream body;
        platform::CgiRequest cgiRequest(lookup, body);
        std::ostringstream out;
        module.application().run(cgiRequest, out);
        return out.str();
    }
    // The body of such a response.
    static std::string requestBody(front::TWebModule1& module, const std::string& query) {
        const std::string response = request(module, query);
        const std::size_t end = response.find("\r\n\r\n");
        return end == std::string::npos ? "(no body) " + response : response.substr(end + 4);
    }

    std::string previousDir_;
    std::filesystem::path dir_;
};

}  // namespace vek::testing
