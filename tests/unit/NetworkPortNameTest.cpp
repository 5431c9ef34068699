/*
 * Checks how names of network ports are read and written. The first test parses each accepted
 * name, compares its kind, host and port, and then prints the parsed address again; the second
 * feeds in names that must be refused.
 */
#include "platform/NetworkPortName.h"

#include <gtest/gtest.h>

namespace {

using Kind = NetworkPortAddress::Kind;

TEST(NetworkPortName, ReadsBothKindsWithNamesAndAddressesOfBothFamilies) {
    struct Case {
        const char* text;
        Kind kind;
        const char* host;
        int port;
        // What the parsed address prints as: the scheme comes back in lower case, and an IPv6
        // host, held without brackets, gets them back.
        const char* usual;
    };
    const Case cases[] = {
        {"rfc2217://127.0.0.1:7000", Kind::Rfc2217, "127.0.0.1", 7000, "rfc2217://127.0.0.1:7000"},
        {"RFC2217://gateway-3.plant.example:2001", Kind::Rfc2217, "gateway-3.plant.example", 2001,
         "rfc2217://gateway-3.plant.example:2001"},
        {"tcp://[::1]:65535", Kind::RawTcp, "::1", 65535, "tcp://[::1]:65535"},
        {"Tcp://[fe80::1:2]:1", Kind::RawTcp, "fe80::1:2", 1, "tcp://[fe80::1:2]:1"},
        {"tcp://localhost:4001", Kind::RawTcp, "localhost", 4001, "tcp://localhost:4001"},
    };
    for (const Case& c : cases) {
        const auto address = ParseNetworkPortName(c.text);
        // Stops the test here on a refusal, since the lines below dereference the result.
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->kind, c.kind) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(NetworkPortName(*address), c.usual) << c.text;
    }
}

TEST(NetworkPortName, RefusesWhatIsNoNetworkPort) {
    // Ports 0 and 65536 lie just outside the accepted 1 to 65535.
    for (const char* text :
         {"COM3", "/dev/ttyUSB0", "rfc2217://", "rfc2217://host",
          "rfc2217://host:", "rfc2217://:7000", "rfc2217://host:0", "rfc2217://host:65536",
          "rfc2217://host:70a", "rfc2217://host:7000/", "tcp://::1:7000", "tcp://[::1]7000",
          "tcp://[::1:7000", "tcp://[host]:7000", "tcp://a b:1", "telnet://host:23",
          "udp://host:7000", " tcp://host:1"})
        EXPECT_FALSE(IsNetworkPortName(text)) << text;
}

}  // namespace
