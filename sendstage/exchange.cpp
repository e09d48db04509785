/*
 * Runs one query and reply, and condenses the outcome into news that callers merge oldest first.
 */
#include "exchange.h"

Reply ask(PrinterLink& link, const char* query, const ReplyRule& rule) {
  const int status = link.printf_msg(query);
  link.debug("%s drain status=%d;\n", query, status);
  const Reply reply = link.read_reply(rule);
  if (reply.answered) link.report(reply.code);
  return reply;
}

void FlagNews::add(const FlagNews& later) {
  // Once confirmed, a cancellation stays; Unanswered then Nothing remains Unanswered, but then
  // Answered replaces it.
  cancelConfirmed = cancelConfirmed || later.cancelConfirmed;
  if (later.connection != ConnectionNews::Nothing) connection = later.connection;
}

FlagNews answerNews(const Reply& reply) {
  FlagNews news;
  news.connection = reply.answered ? ConnectionNews::Answered : ConnectionNews::Unanswered;
  return news;
}

FlagNews silenceNews(const Reply& reply) {
  FlagNews news;
  // An answer leaves Nothing here, so merging it cannot clear an earlier Unanswered.
  if (!reply.answered) news.connection = ConnectionNews::Unanswered;
  return news;
}
