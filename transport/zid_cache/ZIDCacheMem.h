// The process's ZID cache: its own ZID is random per process run and the
// retained secrets of peers live only in memory, so nothing about whom we
// talked to survives the engine. Used on the transport's "network" thread.
#pragma once

#include <map>
#include <string>

#include "zrtp/ZIDCache.h"

class ZIDCacheMem : public ZIDCache {
 public:
  // A fresh random ZID and the own-ZID record.
  ZIDCacheMem();
  ~ZIDCacheMem() override;

  int open(char* name) override;
  bool isOpen() override;
  void close() override;
  ZIDRecord* getRecord(unsigned char* zid) override;
  unsigned int saveRecord(ZIDRecord* zidRecord) override;
  const unsigned char* getZid() override;
  int32_t getPeerName(const uint8_t* peerZid, std::string* name) override;
  void putPeerName(const uint8_t* peerZid, const std::string name) override;
  void cleanup() override;
  void* prepareReadAll() override;
  void* readNextRecord(void* stmt, std::string* output) override;
  void closeOpenStatment(void* stmt) override;

  size_t recordCount() const { return records_.size(); }

 private:
  std::string zid_;
  std::map<std::string, ZIDRecordFile> records_;
};

// Frees the process-wide instance; the next getZidCacheInstance() makes a new
// one with a new ZID.
void destroyZidCacheInstance();
