/*
 * Tests describe_device over a table of user-agent strings, each mapped to a device name, a device
 * type, a browser and an operating system, in that order. The rows fix which token wins when a
 * string carries several: Edg or Edge, OPR, CriOS and SamsungBrowser each outrank the Chrome token
 * in the same string. Phones are expected as mobile, and the iPad and the Samsung string without a
 * Mobile token as tablet. Consoles and the television get the type unknown. Text that matches
 * nothing gives desktop, while an empty or absent agent gives unknown in every field.
 */
#include "accounts/device_description.h"

#include <gtest/gtest.h>

namespace brindle::accounts {
namespace {

struct DeviceCase {
  // Label printed with a failing expectation to tell the rows apart.
  const char* what;
  // std::nullopt stands for no user agent at all, kept apart from an empty string, though both are
  // expected to give the same all-unknown description.
  std::optional<std::string> user_agent;
  // The model code is kept as sent with the maker in front, as in Samsung SM-S918B. A Pixel's
  // Build/ suffix is dropped, and the reduced Android token K yields just Android.
  DeviceDescription expected;
};

class DeviceDescriptionTable : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceDescriptionTable, DescribesTheDevice) {
  const DeviceCase& c = GetParam();
  // Whole descriptions are compared, so one wrong field fails the row, and what names the row in
  // the message.
  EXPECT_EQ(describe_device(c.user_agent), c.expected) << c.what;
}

// Real strings as current browsers and devices send them.
INSTANTIATE_TEST_SUITE_P(
    UserAgents, DeviceDescriptionTable,
    ::testing::Values(
        DeviceCase{"Chrome on Windows",
                   "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
                   {"Windows", "desktop", "Chrome", "Windows"}},
        DeviceCase{"Edge on Windows",
                   "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.2903.86",
                   {"Windows", "desktop", "Edge", "Windows"}},
        DeviceCase{"Firefox on Linux", "Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0",
                   {"Linux", "desktop", "Firefox", "Linux"}},
        DeviceCase{"Firefox on Ubuntu", "Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0",
                   {"Ubuntu", "desktop", "Firefox", "Ubuntu"}},
        DeviceCase{"Safari on a Mac",
                   "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Safari/605.1.15",
                   {"macOS", "desktop", "Safari", "macOS"}},
        DeviceCase{"Opera on a Mac",
                   "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36 OPR/115.0.0.0",
                   {"macOS", "desktop", "Opera", "macOS"}},
        DeviceCase{"the desktop window's WebKitGTK",
                   "Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15",
                   {"Ubuntu", "desktop", "Safari", "Ubuntu"}},
        DeviceCase{"Safari on an iPhone",
                   "Mozilla/5.0 (iPhone; CPU iPhone OS 18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Mobile/15E148 Safari/604.1",
                   {"Apple iPhone", "mobile", "Mobile Safari", "iOS"}},
        DeviceCase{"Chrome on an iPhone",
                   "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/131.0.6778.73 Mobile/15E148 Safari/604.1",
                   {"Apple iPhone", "mobile", "Chrome", "iOS"}},
        DeviceCase{"Samsung phone with Samsung Internet",
                   "Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/26.0 Chrome/122.0.0.0 Mobile Safari/537.36",
                   {"Samsung SM-S918B", "mobile", "Samsung Browser", "Android"}},
        DeviceCase{"Pixel with a build number",
                   "Mozilla/5.0 (Linux; Android 13; Pixel 7 Build/TQ3A.230805.001) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/116.0.0.0 Mobile Safari/537.36",
                   {"Google Pixel 7", "mobile", "Chrome", "Android"}},
        DeviceCase{"reduced Android string names no model",
                   "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile Safari/537.36",
                   {"Android", "mobile", "Chrome", "Android"}},
        DeviceCase{"Firefox on an Android phone", "Mozilla/5.0 (Android 14; Mobile; rv:133.0) Gecko/133.0 Firefox/133.0",
                   {"Android", "mobile", "Firefox", "Android"}},
        DeviceCase{"iPad",
                   "Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1",
                   {"Apple iPad", "tablet", "Mobile Safari", "iOS"}},
        DeviceCase{"Samsung tablet",
                   "Mozilla/5.0 (Linux; Android 13; SM-X700) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
                   {"Samsung SM-X700", "tablet", "Chrome", "Android"}},
        DeviceCase{"PlayStation 5",
                   "Mozilla/5.0 (PlayStation; PlayStation 5/2.26) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/13.0 Safari/605.1.15",
                   {"Sony PlayStation 5", "unknown", "Safari", "PlayStation"}},
        DeviceCase{"Xbox",
                   "Mozilla/5.0 (Windows NT 10.0; Win64; x64; Xbox; Xbox One) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/70.0.3538.102 Safari/537.36 Edge/18.19041",
                   {"Microsoft Xbox One", "unknown", "Edge", "Windows"}},
        DeviceCase{"Nintendo Switch",
                   "Mozilla/5.0 (Nintendo Switch; WifiWebAuthApplet) AppleWebKit/606.4 (KHTML, like Gecko) NF/6.0.1.15.4 NintendoBrowser/5.1.0.20393",
                   {"Nintendo Switch", "unknown", "Unknown Browser", "Nintendo"}},
        DeviceCase{"a smart television",
                   "Mozilla/5.0 (SMART-TV; Linux; Tizen 6.0) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/4.0 Chrome/76.0.3809.146 TV Safari/537.36",
                   {"Tizen", "unknown", "Samsung Browser", "Tizen"}},
        DeviceCase{"unrecognised text", "curl/8.5.0", {"Unknown Device", "desktop", "Unknown Browser", "Unknown OS"}},
        DeviceCase{"an empty user agent", std::string(), {"Unknown Device", "unknown", "Unknown Browser", "Unknown OS"}},
        DeviceCase{"no user agent", std::nullopt, {"Unknown Device", "unknown", "Unknown Browser", "Unknown OS"}}));

}  // namespace
}  // namespace brindle::accounts
