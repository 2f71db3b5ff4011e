// The channel between a program under Wine and its agent: its fields read back as written, a
// frame or a field that the bytes do not hold refused, and a question asked inside a call
// answered before the call's own answer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "channel/wire.h"

namespace {

using channel::Kind;
using channel::Link;
using channel::Reader;
using channel::Writer;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int value : values) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

TEST(ChannelFields, ReadBackAsWritten) {
  Writer writer;
  writer.U32(0xFFFFFFFF).I32(-2).U64(0x123456789ABCDEF0).I64(-3).Flag(true).Text(u"").Text(u"Сота \U0001F600");
  writer.MaybeText(std::nullopt).MaybeText(u"x").Bytes("\0\1\2", 3);
  Reader reader(writer.Body());
  EXPECT_EQ(reader.U32(), 0xFFFFFFFFu);
  EXPECT_EQ(reader.I32(), -2);
  EXPECT_EQ(reader.U64(), 0x123456789ABCDEF0u);
  EXPECT_EQ(reader.I64(), -3);
  EXPECT_TRUE(reader.Flag());
  EXPECT_EQ(reader.Text(), u"");
  EXPECT_EQ(reader.Text(), u"Сота \U0001F600");
  EXPECT_EQ(reader.MaybeText(), std::nullopt);
  EXPECT_EQ(reader.MaybeText(), u"x");
  EXPECT_EQ(reader.Bytes(), Bytes({0, 1, 2}));
  EXPECT_TRUE(reader.Ok());
}

// A field that the body does not hold gives zeros and fails the reader; so does what is left over.
TEST(ChannelFields, WhatTheBodyDoesNotHoldFailsTheReader) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    std::function<void(Reader&)> read;
  };
  const Case cases[] = {
      {"a word cut short", Bytes({1, 2, 3}), [](Reader& r) { EXPECT_EQ(r.U32(), 0u); }},
      {"a text longer than the body", Bytes({3, 0, 0, 0, 'a', 0}), [](Reader& r) { EXPECT_EQ(r.Text(), u""); }},
      // A count whose bytes would pass the largest size: no allocation of it, no wrap around.
      {"a text of 2^32-1 units", Bytes({255, 255, 255, 255}), [](Reader& r) { EXPECT_EQ(r.Text(), u""); }},
      {"bytes longer than the body", Bytes({5, 0, 0, 0, 1, 2}), [](Reader& r) { EXPECT_TRUE(r.Bytes().empty()); }},
      {"a second word after the body's end", Bytes({1, 0, 0, 0}),
       [](Reader& r) {
         EXPECT_EQ(r.U32(), 1u);
         EXPECT_EQ(r.U32(), 0u);
       }},
      {"a byte left over", Bytes({1, 0, 0, 0, 9}), [](Reader& r) { EXPECT_EQ(r.U32(), 1u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(c.body);
    c.read(reader);
    EXPECT_FALSE(reader.Ok());
  }
}

// Two ends of a connection in memory: what one sends, the other receives.
class Pipe {
 public:
  class End final : public channel::Transport {
   public:
    End(std::deque<uint8_t>& in, std::deque<uint8_t>& out) : in_(in), out_(out) {}
    bool Send(const uint8_t* data, size_t size) override {
      out_.insert(out_.end(), data, data + size);
      return true;
    }
    bool Receive(uint8_t* data, size_t size) override {
      if (in_.size() < size) return false;  // nothing more will come
      for (size_t i = 0; i < size; ++i) {
        data[i] = in_.front();
        in_.pop_front();
      }
      return true;
    }

   private:
    std::deque<uint8_t>& in_;
    std::deque<uint8_t>& out_;
  };
  std::deque<uint8_t> toAgent;
  std::deque<uint8_t> toProgram;
  End program{toProgram, toAgent};
  End agent{toAgent, toProgram};
};

std::vector<uint8_t> Frame(uint32_t length, std::initializer_list<int> rest) {
  std::vector<uint8_t> frame = Bytes({static_cast<int>(length & 255), static_cast<int>(length >> 8 & 255),
                                      static_cast<int>(length >> 16 & 255), static_cast<int>(length >> 24)});
  for (int byte : rest) frame.push_back(static_cast<uint8_t>(byte));
  return frame;
}

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// A frame that is none of the channel's ends the serving: the connection is given up.
TEST(ChannelFrames, AFrameThatIsNoneOfTheChannelsIsRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool served;
  };
  const Case cases[] = {
      {"a question of kind Woken, no body", Frame(3, {0, 6, 0}), true},
      {"a length too short for the head", Frame(2, {0, 6}), false},
      // The whole of it is there: only its length refuses it.
      {"a length past the longest frame",
       Padded(Frame(channel::kLongestFrame + 1, {0, 6, 0}), channel::kLongestFrame + 5), false},
      {"an answer where no question was asked", Frame(3, {1, 6, 0}), false},
      {"neither a question nor an answer", Frame(3, {2, 6, 0}), false},
      {"a body cut short", Frame(7, {0, 6, 0, 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    pipe.toAgent.assign(c.bytes.begin(), c.bytes.end());
    int answered = 0;
    Link agent(pipe.agent, [&](Kind, Reader&) {
      ++answered;
      return Writer{};
    });
    EXPECT_EQ(agent.ServeOne(), c.served);
    EXPECT_EQ(answered, c.served ? 1 : 0);
  }
}

// A frame as a side sends it: its length, whether it answers, its kind, its body.
std::vector<uint8_t> Framed(bool answer, Kind kind, const Writer& body) {
  const auto code = static_cast<int>(kind);
  std::vector<uint8_t> bytes =
      Frame(static_cast<uint32_t>(body.Body().size() + 3), {answer ? 1 : 0, code & 255, code >> 8});
  bytes.insert(bytes.end(), body.Body().begin(), body.Body().end());
  return bytes;
}

// The agent asks the program inside the program's question (a timer that falls due inside its
// wait): the program answers it, and its own question's answer comes after.
TEST(ChannelFrames, AQuestionInsideACallIsAnsweredFirst) {
  Pipe pipe;
  Writer due;
  due.U32(291);
  Writer waited;
  waited.Flag(false).U32(0);
  for (const auto& frame : {Framed(false, Kind::RunTimer, due), Framed(true, Kind::Wait, waited)}) {
    pipe.toProgram.insert(pipe.toProgram.end(), frame.begin(), frame.end());
  }
  std::vector<uint32_t> timersRun;
  Link program(pipe.program, [&](Kind kind, Reader& question) {
    EXPECT_EQ(kind, Kind::RunTimer);
    timersRun.push_back(question.U32());
    return Writer{};
  });
  Writer wait;
  wait.U32(60000);
  const auto answer = program.Call(Kind::Wait, wait);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, waited.Body());
  EXPECT_EQ(timersRun, std::vector<uint32_t>{291});
  // What the program sent: its question, then its answer to the agent's.
  std::vector<uint8_t> expected = Framed(false, Kind::Wait, wait);
  const std::vector<uint8_t> timerDone = Framed(true, Kind::RunTimer, Writer{});
  expected.insert(expected.end(), timerDone.begin(), timerDone.end());
  EXPECT_EQ(std::vector<uint8_t>(pipe.toAgent.begin(), pipe.toAgent.end()), expected);
}

// A connection that goes down while a side waits for its answer gives no answer.
TEST(ChannelFrames, NoAnswerOnceTheConnectionIsDown) {
  Pipe pipe;
  Link program(pipe.program, [](Kind, Reader&) { return Writer{}; });
  EXPECT_EQ(program.Call(Kind::GetLocalTime, Writer{}), std::nullopt);
}

}  // namespace
