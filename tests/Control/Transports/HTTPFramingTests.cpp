/*
 * Checks the two steps from raw bytes to a request, without sockets. takeHTTPRequest cuts one
 * request off the front of a ReceiveBuffer, or answers that it needs more bytes or that the input
 * is refused; HTTPRequest::parse then reads the header block into method, target and headers. Most
 * cases sit right at a limit, with one input on each side of it.
 */
#include "Control/Transports/HTTPFraming.h"
#include "Control/Transports/HTTPRequest.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Kind = HTTPFramingResult::Kind;

ReceiveBuffer bufferOf(const std::string& text) {
    ReceiveBuffer buffer;
    buffer.append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return buffer;
}

std::string textOf(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

// A request line and one header padded so that the whole block is exactly size bytes.
std::string headerBlockOfSize(std::size_t size) {
    // The 4 is the closing CRLF CRLF. The start is 23 bytes, so a size of 16384 gets 16357 bytes
    // of padding: 23 + 16357 + 4. The size must be at least 27, or the unsigned subtraction wraps.
    const std::string start = "GET / HTTP/1.1\r\nX-Pad: ";
    return start + std::string(size - start.size() - 4, 'a') + "\r\n\r\n";
}

TEST(HTTPFraming, HeaderBlockLimitIsFoundInTheFirst16384Bytes) {
    struct Case {
        std::string buffer;
        Kind kind;
    };
    // A buffer without a terminator may still grow at 16,383 bytes but not at 16,384, because no
    // block that fits could end after that. A block that ends exactly at the limit is served.
    const std::vector<Case> cases = {
        {"", Kind::needMore},
        {"GET", Kind::needMore},
        {std::string(16383, 'a'), Kind::needMore},
        {std::string(16384, 'a'), Kind::error},
        {headerBlockOfSize(16384), Kind::request},
        // The terminator ends one byte past the limit: refused once 16,384 bytes are in.
        {headerBlockOfSize(16385).substr(0, 16384), Kind::error},
        {headerBlockOfSize(16385), Kind::error},
    };
    for (const auto& c : cases) {
        auto buffer = bufferOf(c.buffer);
        const auto result = takeHTTPRequest(buffer);
        EXPECT_EQ(result.kind, c.kind) << c.buffer.size();
        if (result.kind == Kind::error) {
            EXPECT_EQ(result.error, HTTPFramingError::headerTooLarge);
            EXPECT_EQ(message(result.error), "header block too large (max 16384 bytes)");
            EXPECT_EQ(statusLine(result.error), "413 Payload Too Large");
        }
    }
}

TEST(HTTPFraming, ContentLengthValues) {
    struct Case {
        std::string lines;
        Kind kind;
        // The default lets a row that gives only Kind::error mean an invalid value; the other
        // errors are named in their rows.
        HTTPFramingError error = HTTPFramingError::invalidContentLength;
    };
    // The body sent is "ab", so 2 is complete and 1048576, the largest length allowed, waits for
    // more. One byte above is refused without waiting for the body. Twenty digits overflow 64 bits
    // but still count as too large, not as invalid. Repeated lines pass when they agree.
    const std::vector<Case> cases = {
        {"Content-Length: 1048576\r\n", Kind::needMore},
        {"Content-Length: 1048577\r\n", Kind::error, HTTPFramingError::bodyTooLarge},
        {"content-length: 99999999999999999999\r\n", Kind::error, HTTPFramingError::bodyTooLarge},
        {"Content-Length: -1\r\n", Kind::error},
        {"Content-Length: +1\r\n", Kind::error},
        {"Content-Length: 1 2\r\n", Kind::error},
        {"Content-Length: 0x10\r\n", Kind::error},
        {"Content-Length:\r\n", Kind::error},
        {"Content-Length: \t 2 \t\r\n", Kind::request},
        {"Content-Length: 2\r\nCONTENT-LENGTH: 2\r\n", Kind::request},
        {"Content-Length: 2\r\nContent-Length: 3\r\n", Kind::error,
         HTTPFramingError::conflictingContentLength},
        // A space before the colon: not a Content-Length line.
        {"Content-Length : abc\r\n", Kind::request},
    };
    for (const auto& c : cases) {
        auto buffer = bufferOf("POST /command HTTP/1.1\r\n" + c.lines + "\r\nab");
        const auto result = takeHTTPRequest(buffer);
        EXPECT_EQ(result.kind, c.kind) << c.lines;
        if (c.kind == Kind::error) {
            EXPECT_EQ(result.error, c.error) << c.lines;
        }
    }
    EXPECT_EQ(message(HTTPFramingError::bodyTooLarge),
              "request body too large (max 1048576 bytes)");
    EXPECT_EQ(statusLine(HTTPFramingError::invalidContentLength), "400 Bad Request");
}

TEST(HTTPFraming, BodiesAndPipelinedRequestsComeOutOneAtATime) {
    auto buffer = bufferOf("POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nab");
    EXPECT_EQ(takeHTTPRequest(buffer).kind, Kind::needMore);
    // 18 bytes of request line, 19 of Content-Length line, 2 of blank line and 2 of body: an
    // incomplete request is left whole in the buffer.
    EXPECT_EQ(buffer.size(), 41u);
    // The "c" completes the first body and the "G" already belongs to the next request, so a cut
    // in the wrong place would spoil one of them.
    buffer.append(std::vector<std::uint8_t>{'c', 'G'});
    buffer.append(bufferOf("ET /b HTTP/1.1\r\n\r\nrest").pending());

    auto first = takeHTTPRequest(buffer);
    ASSERT_EQ(first.kind, Kind::request);
    EXPECT_EQ(textOf(first.header), "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n");
    ASSERT_TRUE(first.body);
    EXPECT_EQ(textOf(*first.body), "abc");

    auto second = takeHTTPRequest(buffer);
    ASSERT_EQ(second.kind, Kind::request);
    EXPECT_EQ(textOf(second.header), "GET /b HTTP/1.1\r\n\r\n");
    // Without a Content-Length there is no body at all, and the bytes that follow stay pending for
    // the next call.
    EXPECT_FALSE(second.body);
    EXPECT_EQ(textOf(buffer.pending()), "rest");
    // Compacting must leave the pending bytes as they are.
    buffer.compact();
    EXPECT_EQ(textOf(buffer.pending()), "rest");
}

TEST(HTTPFraming, AHundredHeaderLinesAreServedAndMoreAnswer431) {
    for (const int count : {100, 101}) {
        std::string text = "GET / HTTP/1.1\r\n";
        for (int i = 0; i < count; ++i) {
            // Four bytes a line keep 101 lines at 422 bytes in all, far below the size limit, so
            // only the line count can cause the refusal.
            text += "a:\r\n";
        }
        auto buffer = bufferOf(text + "\r\n");
        const auto result = takeHTTPRequest(buffer);
        if (count == 100) {
            EXPECT_EQ(result.kind, Kind::request);
        } else {
            ASSERT_EQ(result.kind, Kind::error);
            EXPECT_EQ(result.error, HTTPFramingError::tooManyHeaderLines);
            EXPECT_EQ(statusLine(result.error), "431 Request Header Fields Too Large");
        }
    }
}

std::optional<HTTPRequest> parsed(const std::string& head) {
    return HTTPRequest::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()), std::nullopt);
}

TEST(HTTPRequest, ParsesTheRequestLineAndHeaders) {
    // Covers what the parser forgives: a lower-case method, repeated blanks, and padding around a
    // value.
    const auto request = parsed(
        "get   /state?x=1  HTTP/1.1\r\nHost:  127.0.0.1:57823 \t\r\nX-A: 1\r\nx-a: 2\r\n"
        "Odd : kept\r\nno colon\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->target, "/state?x=1");
    EXPECT_EQ(*request->header("host"), "127.0.0.1:57823");
    // The later of two lines with the same name wins, whatever their case.
    EXPECT_EQ(*request->header("x-a"), "2");
    EXPECT_EQ(request->header("odd"), nullptr);
    // The blank before the colon stays part of the name, so a lookup of "odd" does not find it.
    EXPECT_EQ(*request->header("odd "), "kept");
    // Host, x-a and "odd "; the line without a colon is dropped and does not fail the request.
    EXPECT_EQ(request->headers.size(), 3u);

    // Refused in turn: no version, no target, no line end, and a header byte that never occurs in
    // UTF-8.
    EXPECT_FALSE(parsed("GET /\r\n\r\n"));
    EXPECT_FALSE(parsed("G"));
    EXPECT_FALSE(parsed("GET / HTTP/1.1"));
    EXPECT_FALSE(parsed("GET / HTTP/1.1\r\nX: \xff\r\n\r\n"));
}

TEST(HTTPRequest, WebSocketUpgradeNeedsBothHeaders) {
    struct Case {
        std::string headers;
        bool upgrade;
    };
    // The Upgrade value is compared without regard to case, and Connection is read as a list, so
    // "keep-alive, Upgrade" counts. Either header alone, or another protocol such as h2c, is an
    // ordinary request.
    const std::vector<Case> cases = {
        {"Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n", true},
        {"Upgrade: websocket\r\n", false},
        {"Connection: Upgrade\r\n", false},
        {"Upgrade: h2c\r\nConnection: Upgrade\r\n", false},
    };
    for (const auto& c : cases) {
        const auto request = parsed("GET /ws HTTP/1.1\r\n" + c.headers + "\r\n");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->isWebSocketUpgrade(), c.upgrade) << c.headers;
    }
}

}  // namespace
}  // namespace lumetra
