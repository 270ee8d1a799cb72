// One peer's entry in a ZID cache: its identifier, the retained secrets and
// the flags ZRTP keeps about it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

static const int IDENTIFIER_LEN = 12;
// Both lengths size arrays in zidrecord2_t, so changing either one changes the record layout.
static const int RS_LENGTH = 32;

class ZIDRecord {
 public:
  // Virtual so that deleting a record through this base, the type ZIDCache::getRecord returns,
  // runs the derived destructor that wipes the secrets.
  virtual ~ZIDRecord() {}
  virtual void setRs1Valid() = 0;
  virtual void resetRs1Valid() = 0;
  virtual bool isRs1Valid() const = 0;
  virtual void setRs2Valid() = 0;
  virtual void resetRs2Valid() = 0;
  virtual bool isRs2Valid() const = 0;
  virtual void setMITMKeyAvailable() = 0;
  virtual bool isMITMKeyAvailable() const = 0;
  virtual void setOwnZIDRecord() = 0;
  virtual void resetOwnZIDRecord() = 0;
  virtual bool isOwnZIDRecord() const = 0;
  virtual void setSasVerified() = 0;
  virtual void resetSasVerified() = 0;
  virtual bool isSasVerified() const = 0;
  virtual const uint8_t* getIdentifier() const = 0;
  virtual bool isRs1NotExpired() const = 0;
  virtual const unsigned char* getRs1() const = 0;
  virtual bool isRs2NotExpired() const = 0;
  virtual const unsigned char* getRs2() const = 0;
  // Moves rs1 to rs2 and stores `data` (RS_LENGTH bytes) as the new rs1,
  // valid for `expire` seconds (-1: forever, 0: do not keep).
  virtual void setNewRs1(const unsigned char* data, int32_t expire = -1) = 0;
  virtual void setMiTMData(const unsigned char* data) = 0;
  virtual const unsigned char* getMiTMData() const = 0;
  virtual int getRecordType() const = 0;
};

// The fixed-size record layout of a file-style cache, record version 2.
struct zidrecord2_t {
  // Every field is a char or an array of them, so there is no padding: identifier starts at 4,
  // rs1Interval at 16, rs1Data at 24, rs2Interval at 56, rs2Data at 64 and mitmKey at 96, 128
  // bytes in total. Reordering fields makes stored records unreadable.
  char version;
  char flags;
  char filler1;
  char filler2;
  unsigned char identifier[IDENTIFIER_LEN];
  unsigned char rs1Interval[8];
  unsigned char rs1Data[RS_LENGTH];
  unsigned char rs2Interval[8];
  unsigned char rs2Data[RS_LENGTH];
  unsigned char mitmKey[RS_LENGTH];
};

// Keeps its whole state in one zidrecord2_t, so getRecordData() and getRecordLength() give a cache
// everything it needs to load or store a record as one block.
class ZIDRecordFile : public ZIDRecord {
 public:
  // Bits of the single flags byte. Valid has no accessor of its own and is reached through
  // setFlags() and getFlags().
  enum Flags {
    Valid = 0x1,
    SASVerified = 0x2,
    RS1Valid = 0x4,
    RS2Valid = 0x8,
    MITMKeyAvailable = 0x10,
    OwnZIDRecord = 0x20
  };
  enum { FILE_TYPE_RECORD = 1 };

  ZIDRecordFile();
  // Copying duplicates the secrets; each copy wipes its own when destroyed.
  ZIDRecordFile(const ZIDRecordFile&) = default;
  ZIDRecordFile& operator=(const ZIDRecordFile&) = default;
  // Retained secrets are key material: wiped when a record goes away.
  ~ZIDRecordFile() override;

  void setRs1Valid() override { record_.flags |= RS1Valid; }
  // Clears only the bit. The secret's bytes stay in the record, and getRs1() still returns them.
  void resetRs1Valid() override { record_.flags &= ~RS1Valid; }
  bool isRs1Valid() const override { return (record_.flags & RS1Valid) != 0; }
  void setRs2Valid() override { record_.flags |= RS2Valid; }
  void resetRs2Valid() override { record_.flags &= ~RS2Valid; }
  bool isRs2Valid() const override { return (record_.flags & RS2Valid) != 0; }
  void setMITMKeyAvailable() override { record_.flags |= MITMKeyAvailable; }
  bool isMITMKeyAvailable() const override { return (record_.flags & MITMKeyAvailable) != 0; }
  // Assigns instead of or-ing, so every other flag is dropped too; a flag meant to accompany this
  // one must be set afterwards. resetOwnZIDRecord() likewise clears the whole byte.
  void setOwnZIDRecord() override { record_.flags = OwnZIDRecord; }
  void resetOwnZIDRecord() override { record_.flags = 0; }
  bool isOwnZIDRecord() const override { return (record_.flags & OwnZIDRecord) != 0; }
  void setSasVerified() override { record_.flags |= SASVerified; }
  void resetSasVerified() override { record_.flags &= ~SASVerified; }
  bool isSasVerified() const override { return (record_.flags & SASVerified) != 0; }
  const uint8_t* getIdentifier() const override { return record_.identifier; }
  bool isRs1NotExpired() const override;
  // Points into the record itself: it is valid only while the record lives, and the bytes change
  // when a new secret is stored.
  const unsigned char* getRs1() const override { return record_.rs1Data; }
  bool isRs2NotExpired() const override;
  const unsigned char* getRs2() const override { return record_.rs2Data; }
  // A default argument is taken from the static type of the call, so this -1 must stay equal to
  // the one in ZIDRecord.
  void setNewRs1(const unsigned char* data, int32_t expire = -1) override;
  void setMiTMData(const unsigned char* data) override;
  const unsigned char* getMiTMData() const override { return record_.mitmKey; }
  int getRecordType() const override { return FILE_TYPE_RECORD; }

  void setZid(const unsigned char* zid);
  int getVersion() const { return record_.version; }
  void setFlags(int flags) { record_.flags = static_cast<char>(flags); }
  // char may be signed; the cast keeps a byte of 0x80 at 128 instead of -128.
  int getFlags() const { return static_cast<unsigned char>(record_.flags); }
  zidrecord2_t* getRecordData() { return &record_; }
  const zidrecord2_t* getRecordData() const { return &record_; }
  int getRecordLength() const { return sizeof(zidrecord2_t); }

 private:
  zidrecord2_t record_;
};
