// Where a ZRTP engine finds its own ZID and the peers' retained secrets.
#pragma once

#include <cstdint>
#include <string>

#include "zrtp/ZIDRecord.h"

class ZIDCache {
 public:
  enum { Error = -1, OK = 1 };
  virtual ~ZIDCache() {}
  virtual int open(char* name) = 0;
  virtual bool isOpen() = 0;
  virtual void close() = 0;
  // The record of peer `zid` (IDENTIFIER_LEN bytes), owned by the caller.
  virtual ZIDRecord* getRecord(unsigned char* zid) = 0;
  virtual unsigned int saveRecord(ZIDRecord* zidRecord) = 0;
  virtual const unsigned char* getZid() = 0;
  virtual int32_t getPeerName(const uint8_t* peerZid, std::string* name) = 0;
  virtual void putPeerName(const uint8_t* peerZid, const std::string name) = 0;
  virtual void cleanup() = 0;
  virtual void* prepareReadAll() = 0;
  virtual void* readNextRecord(void* stmt, std::string* output) = 0;
  virtual void closeOpenStatment(void* stmt) = 0;
};

// The process-wide cache. Defined by the cache implementation the program
// links; engines created without an explicit cache use it.
ZIDCache* getZidCacheInstance();

// Cryptographically strong random bytes for ZIDs, nonces and keys.
void randomZRTP(uint8_t* buffer, size_t length);
