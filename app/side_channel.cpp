/*
 * Converts between side-channel bytes and messages, and makes up the answers. Received bytes go
 * into feed, next is called until it returns false, and a reply from answerQuery becomes bytes
 * again through encodeSideChannel. A stream socket may split or join messages, so the decoder
 * keeps an unfinished rest for the following feed.
 */
#include "side_channel.h"

namespace {

constexpr std::size_t kHeader = 4;

}  // namespace

void SideChannelDecoder::feed(const char* bytes, std::size_t length) { pending_.append(bytes, length); }

bool SideChannelDecoder::next(SideChannelMessage& message) {
  if (pending_.size() < kHeader) return false;
  // The casts keep a byte above 0x7F from turning negative where char is signed. Bytes 0x01 0x2C
  // give 256 + 44 = 300.
  const std::size_t length = (static_cast<unsigned char>(pending_[2]) << 8) | static_cast<unsigned char>(pending_[3]);
  // Nothing is taken out until the header and all its data are there, so the call can be repeated
  // after more bytes.
  if (pending_.size() < kHeader + length) return false;
  message.command = static_cast<cups_sc_command_t>(static_cast<unsigned char>(pending_[0]));
  message.status = static_cast<cups_sc_status_t>(static_cast<unsigned char>(pending_[1]));
  message.data = pending_.substr(kHeader, length);
  pending_.erase(0, kHeader + length);
  return true;
}

std::string encodeSideChannel(const SideChannelMessage& message) {
  // The length field has 16 bits, so data beyond 65535 bytes is cut and the field still matches
  // what follows it.
  const std::size_t length = message.data.size() > 0xFFFF ? 0xFFFF : message.data.size();
  std::string bytes;
  bytes.push_back(static_cast<char>(message.command));
  bytes.push_back(static_cast<char>(message.status));
  bytes.push_back(static_cast<char>((length >> 8) & 0xFF));
  bytes.push_back(static_cast<char>(length & 0xFF));
  bytes.append(message.data, 0, length);
  return bytes;
}

SideChannelMessage answerQuery(const SideChannelMessage& request, const std::string& deviceId) {
  SideChannelMessage answer;
  answer.command = request.command;
  answer.status = CUPS_SC_STATUS_OK;
  switch (request.command) {
    case CUPS_SC_CMD_GET_BIDI:
      answer.data = std::string(1, static_cast<char>(CUPS_SC_BIDI_SUPPORTED));
      break;
    case CUPS_SC_CMD_GET_CONNECTED:
      answer.data = std::string(1, static_cast<char>(CUPS_SC_CONNECTED));
      break;
    case CUPS_SC_CMD_GET_STATE:
      answer.data = std::string(1, static_cast<char>(CUPS_SC_STATE_ONLINE));
      break;
    case CUPS_SC_CMD_GET_DEVICE_ID:
      answer.data = deviceId;
      break;
    default:
      answer.status = CUPS_SC_STATUS_NOT_IMPLEMENTED;
      break;
  }
  return answer;
}
