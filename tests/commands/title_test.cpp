// fetch_url_title against loopback web servers.

#include "commands/references.hpp"
#include "fixture.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using commands::references::decode_html_entities;
using commands::references::extract_title;

// Runs a loopback web server on its own thread for as long as the object lives.
class Server {
public:
    Server() {
        // Binding comes before the thread starts, so the port is known as soon as the constructor
        // returns, and a system-chosen port avoids clashes.
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        // Waits until the listen loop runs, so that neither a request nor stop() comes too early.
        // It gives up after 500 rounds of 2 ms, about one second.
        for (int i = 0; i < 500 && !srv_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Server() {
        // stop() has to come first: it ends listen_after_bind, and without that join() would wait
        // forever. Destroying a thread that was not joined would end the program.
        srv_.stop();
        thread_.join();
    }
    httplib::Server& srv() { return srv_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server srv_;
    int port_ = 0;
    std::thread thread_;
};

TEST(TitleText, EntitiesAreDecodedOnceEach) {
    // "&amp;" becomes "&", and the "&lt;" this forms is not decoded again.
    EXPECT_EQ(decode_html_entities("&amp;lt;"), "&lt;");
    EXPECT_EQ(decode_html_entities("a &lt;b&gt; &quot;c&quot; &#39;d&#x27; e&nbsp;f"), "a <b> \"c\" 'd' e f");
    // Names are case-sensitive, and an entity outside the supported set stays as it was written.
    EXPECT_EQ(decode_html_entities("&AMP; &Lt; &copy; &#60; &"), "&AMP; &Lt; &copy; &#60; &");
}

TEST(TitleText, SearchRules) {
    struct Case {
        std::string body;
        std::optional<std::string> title;
    };
    // Only the first 65536 bytes are searched. The tags take 7 and 8 bytes, so 65521 letters fill
    // the limit exactly and give a title, while one more cuts off the closing tag and gives none.
    // Blank text, even a wide U+3000 space, is no title, but a lone "&nbsp;" is, which fits
    // trimming before decoding. An invalid byte becomes U+FFFD.
    const Case cases[] = {
        {"<html><TITLE>Upper</TITLE>", "Upper"},
        {"<title lang=\"en\">  Two  words  </title>", "Two  words"},
        {"<title>&nbsp;</title>", " "},
        {"<title> \n\t\u3000 </title>", std::nullopt},
        {"<title></title>", std::nullopt},
        {"<title>no end", std::nullopt},
        {"<title", std::nullopt},
        {"<title>A &amp;lt; B</title>", "A &lt; B"},
        {"<title>\xff bad</title>", "\xEF\xBF\xBD bad"},
        {std::string(70000, ' ') + "<title>late</title>", std::nullopt},
        {"<title>" + std::string(65536 - 7 - 8, 'x') + "</title>", std::string(65536 - 15, 'x')},
        {"<title>" + std::string(65536 - 7 - 7, 'x') + "</title>", std::nullopt},
    };
    // Shortens the body in a failure message, as some cases run to tens of thousands of bytes.
    for (const auto& tc : cases) EXPECT_EQ(extract_title(tc.body), tc.title) << tc.body.substr(0, 60);
}

class TitleFetchTest : public CommandsTest {
protected:
    // Uses ok(), so a page without a usable title must come back as a successful null, not as an
    // error.
    Json fetch(const std::string& url) { return ok("fetch_url_title", {{"url", url}}); }
};

TEST_F(TitleFetchTest, PagesTypesAndStatuses) {
    Server s;
    // Atomic because the handler runs on a server thread while the test reads the count.
    std::atomic<int> agent_ok{0};
    s.srv().Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("User-Agent") == commands::references::kUserAgent) ++agent_ok;
        res.set_content("<HTML><HEAD><TITLE>Tom &amp;lt; Jerry</TITLE></HEAD></HTML>", "text/html; charset=utf-8");
    });
    s.srv().Get("/blank", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>   </title>", "text/html");
    });
    s.srv().Get("/xml", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>feed</title>", "application/xml");
    });
    s.srv().Get("/late", [](const httplib::Request&, httplib::Response& res) {
        // The title starts after 70000 bytes, beyond the searched part of the page.
        res.set_content(std::string(70000, ' ') + "<title>late</title>", "text/html");
    });
    s.srv().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        // An error status does not matter: an HTML page sent with 404 still gives its title.
        res.status = 404;
        res.set_content("<title>Not Found Here</title>", "text/html");
    });
    s.srv().Get("/moved", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(s.url("/page")); });
    s.srv().Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });

    EXPECT_EQ(fetch(s.url("/page")), "Tom &lt; Jerry");
    // Checked before "/moved" is fetched, because that redirect requests "/page" again and would
    // raise the count to 2.
    EXPECT_EQ(agent_ok.load(), 1);
    EXPECT_TRUE(fetch(s.url("/blank")).is_null());
    EXPECT_TRUE(fetch(s.url("/xml")).is_null());
    EXPECT_TRUE(fetch(s.url("/late")).is_null());
    EXPECT_EQ(fetch(s.url("/missing")), "Not Found Here");
    EXPECT_EQ(fetch(s.url("/moved")), "Tom &lt; Jerry");
    // A redirect is followed to another http address but not to a file address.
    EXPECT_TRUE(fetch(s.url("/to-file")).is_null());
}

TEST_F(TitleFetchTest, AddressesThatCannotBeFetchedGiveNull) {
    Server s;
    s.srv().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("<title>t</title>", "text/html"); });
    std::string hostport = s.url("/").substr(7);
    for (const std::string& url : {hostport, std::string("127.0.0.1"), std::string("ftp://127.0.0.1/"),
                                   std::string("file:///etc/hostname"), std::string(""), std::string("http://")})
        EXPECT_TRUE(fetch(url).is_null()) << url;
    // Shows that the server was answering all along.
    EXPECT_EQ(fetch(s.url("/")), "t");
}

TEST_F(TitleFetchTest, ASilentServerGivesNullAfterTheTimeLimit) {
    // A socket that listens but never answers: the kernel accepts the connection.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the chosen port
    // back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    auto url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    // A steady clock, so a change of the system time can't distort the measurement.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(fetch(url).is_null());
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound rules out a quick failure such as a refused connection; the upper one shows
    // that the wait is limited.
    EXPECT_GE(took, std::chrono::milliseconds(4500));
    EXPECT_LE(took, std::chrono::milliseconds(8000));
    ::close(fd);
}

}  // namespace
