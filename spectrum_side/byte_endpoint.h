// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum's end of the link as the request client drives it: bytes to
// send, counts of bytes to take. Two kinds stand behind it. A live endpoint
// (the cable) exchanges each piece as it is asked and hands back at once what
// it took, so that a request may choose what to send from an answer. A
// scripted one (a server run in-process, a fuzz run) only writes the request
// down, serves it whole when it ends and hands back everything taken then.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace nibblewire {

// A live endpoint's server showed no progress for the time-out.
class LinkTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No server holds the cable: "no server is running on cable CABLE". Nothing
// can answer, so waiting out the time-out would only hide why.
class NoServer : public LinkTimeout {
 public:
  using LinkTimeout::LinkTimeout;
};

class ByteEndpoint {
 public:
  virtual ~ByteEndpoint() = default;

  // The letter that starts a request; a scripted peer may hand it to its
  // command loop rather than put it on the link.
  virtual void BeginRequest(std::uint8_t letter) { Send(std::span<const std::uint8_t>(&letter, 1)); }
  virtual void Send(std::span<const std::uint8_t> bytes) = 0;
  // Takes count bytes: a live endpoint returns them, a scripted one nothing.
  virtual std::vector<std::uint8_t> Receive(std::size_t count) = 0;
  // Ends the request: a scripted endpoint serves it now and returns the bytes
  // taken in it; a live one has returned them all already.
  virtual std::vector<std::uint8_t> EndRequest() { return {}; }
  // Whether Receive hands its bytes back at once.
  virtual bool Live() const { return true; }

  // Brings the link back in step with a server in any state, until it waits
  // for a letter (live endpoints only; throws LinkTimeout when it does not).
  virtual void Recover() { throw std::logic_error("only a live endpoint can fall out of step"); }
  // Called now and then during a long Send or Receive with the bytes done so
  // far (for a progress bar); nullptr for none. Scripted endpoints ignore it.
  virtual void SetProgress(std::function<void(std::size_t done, std::size_t total)> /*progress*/) {}
};

}  // namespace nibblewire
