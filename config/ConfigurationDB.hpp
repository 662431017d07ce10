#ifndef TAMROVEX_CONFIG_CONFIGURATIONDB_HPP
#define TAMROVEX_CONFIG_CONFIGURATIONDB_HPP

#include "file/File.hpp"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace Tamrovex {

  // A named collection of typed configuration variables. A variable holds no
  // value itself: it is bound to storage that the caller owns (a bool, int,
  // unsigned int, double or std::string), and every read or write goes
  // straight to that storage, after the variable's range, step, power-of-two
  // or string rules, and then its change callback.
  //
  // The database owns its variables (deleted with it, without touching the
  // storage); the storage must outlive every use of a variable. Keys are
  // exact, case-sensitive byte strings; the map order (std::string order) is
  // the order in which the serialisers write the variables.
  class ConfigurationDB {
   public:
    class ConfigurationVariable {
     public:
      typedef void (*BooleanCallback)(void *userData, const std::string& name,
                                      bool value);
      typedef void (*IntegerCallback)(void *userData, const std::string& name,
                                      int value);
      typedef void (*UnsignedIntegerCallback)(void *userData,
                                              const std::string& name,
                                              unsigned int value);
      typedef void (*FloatCallback)(void *userData, const std::string& name,
                                    double value);
      typedef void (*StringCallback)(void *userData, const std::string& name,
                                     const std::string& value);

      ConfigurationVariable(const std::string& name_);
      ConfigurationVariable(const ConfigurationVariable&) = delete;
      ConfigurationVariable& operator=(const ConfigurationVariable&) = delete;
      virtual ~ConfigurationVariable();
      // Reading as the wrong type throws
      // "configuration variable is not of type '...'".
      virtual operator bool();
      virtual operator int();
      virtual operator unsigned int();
      virtual operator double();
      virtual operator std::string();
      // Typed assignment. The base forms convert int <-> unsigned int (when
      // the value fits) and int/unsigned int -> double, or throw
      // "configuration variable is not of type '...'".
      virtual void operator=(const bool& n);
      virtual void operator=(const int& n);
      virtual void operator=(const unsigned int& n);
      virtual void operator=(const double& n);
      // Text assignment for every type: parsed for Boolean ("yes", "off",
      // ...), Integer and UnsignedInteger (base 0: decimal, 0x hex, 0 octal)
      // and Float (full stop as decimal separator); a String gets it as is.
      virtual void operator=(const char *s);
      virtual void operator=(const std::string& s);
      // Integer, UnsignedInteger, Float: limits and a rounding step (0 or a
      // step of 1 means none); re-assigns the current value.
      virtual void setRange(double minValue, double maxValue, double step);
      // Integer, UnsignedInteger: round up to a power of two (before the
      // range clamp); re-assigns the current value.
      virtual void setRequirePowerOfTwo(bool isEnabled);
      // String only: normalisation applied on every assignment.
      virtual void setStripString(bool isEnabled);
      virtual void setStringToLowerCase(bool isEnabled);
      virtual void setStringToUpperCase(bool isEnabled);
      // Stores the callback (null switches it off); with callOnChangeOnly
      // it runs only when an assignment really changes the stored value.
      virtual void setCallback(BooleanCallback func, void *userData,
                               bool callOnChangeOnly_ = false);
      virtual void setCallback(IntegerCallback func, void *userData,
                               bool callOnChangeOnly_ = false);
      virtual void setCallback(UnsignedIntegerCallback func, void *userData,
                               bool callOnChangeOnly_ = false);
      virtual void setCallback(FloatCallback func, void *userData,
                               bool callOnChangeOnly_ = false);
      virtual void setCallback(StringCallback func, void *userData,
                               bool callOnChangeOnly_ = false);
      // Applies the variable's rules to the bound value (may change it).
      virtual void checkValue();
      const std::string& getName() const
      {
        return name;
      }

     protected:
      // What every variable class's setCallback does with its own kind of
      // callback.
      template <typename Callback>
      void storeCallback_(Callback& slot, Callback func, void *userData,
                          bool onChangeOnly)
      {
        slot = func;
        callbackUserData = userData;
        callOnChangeOnly = onChangeOnly;
      }

      std::string name;
      void *callbackUserData;
      bool callOnChangeOnly;
    };

    // Type codes of the binary payload records (doc/config-chunk.md), one
    // per variable class.
    enum TypeCode : uint32_t {
      TypeCode_Boolean = 1U,
      TypeCode_Integer = 2U,
      TypeCode_UnsignedInteger = 3U,
      TypeCode_Float = 4U,
      TypeCode_String = 5U
    };
    // The type code of v's exact class; 0 for a class derived further from
    // one of the five, which neither serialiser writes.
    static uint32_t getTypeCode(const ConfigurationVariable& v);

    ConfigurationDB();
    ConfigurationDB(const ConfigurationDB&) = delete;
    ConfigurationDB& operator=(const ConfigurationDB&) = delete;
    virtual ~ConfigurationDB();
    // Throws "configuration variable is not found" for an unknown key.
    ConfigurationVariable& operator[](const char *key);
    ConfigurationVariable& operator[](const std::string& key);
    // Creates a variable bound to ref. Throws "cannot create configuration
    // variable: the key name is already in use" if the key exists (of any
    // type). Integer, UnsignedInteger and Float variables check the bound
    // value at once (only a Float outside the 32-bit range or a NaN changes).
    void createKey(const std::string& key, bool& ref);
    void createKey(const std::string& key, int& ref);
    void createKey(const std::string& key, unsigned int& ref);
    void createKey(const std::string& key, double& ref);
    void createKey(const std::string& key, std::string& ref);
    // Binary chunk payload (format in doc/config-chunk.md): one record per
    // variable in key order. saveState(Buffer&) writes from position 0.
    void saveState(File::Buffer& buf);
    // Appends the payload to the file as one ChunkType_ConfigurationDB chunk.
    void saveState(File& f);
    // Reads records from position 0 to the end; records of unknown keys or
    // of another type are skipped. Earlier records stay applied on failure.
    void loadState(File::Buffer& buf);
    // Makes f's processAllChunks() load every configuration chunk into this
    // database (f owns the handler).
    void registerChunkType(File& f);
    // Text form (".cfg"): "key<TAB>value" lines in key order and an empty
    // line at the end. With useHomeDirectory the file is placed in
    // getTamrovexHomeDirectory(). An existing file is replaced only when the
    // new one has been written completely.
    // Failures: "invalid file name" (null or empty), "error opening
    // configuration file", "error writing configuration file - is the disk
    // full ?".
    void saveState(const char *fileName, bool useHomeDirectory = false);
    // The same text form, byte for byte, written to out: numbers are
    // formatted with a full stop and without digit grouping, whatever the
    // locale of the program or of the stream. A stream that fails throws
    // "error writing configuration file - is the disk full ?" (or its own
    // exception, when its exceptions are enabled); what was written stays.
    void writeText(std::ostream& out);
    // Reads a text file through the dotconf parser (key names match without
    // regard to letter case; unknown keys are skipped with the parser's
    // warning on stderr). Lines before a failing one stay applied.
    void loadState(const char *fileName, bool useHomeDirectory = false);

   private:
    void insertVariable_(ConfigurationVariable *v);
    std::string formatText_();
    std::map<std::string, ConfigurationVariable *> vars;
  };

  // Each variable class overrides the conversion to its own type and keeps
  // the base's others (which throw "configuration variable is not of type
  // '...'") visible.
  class ConfigurationVariable_Boolean
    : public ConfigurationDB::ConfigurationVariable {
   public:
    ConfigurationVariable_Boolean(const std::string& name_, bool& ref);
    ~ConfigurationVariable_Boolean() override;
    using ConfigurationDB::ConfigurationVariable::operator=;
    using ConfigurationDB::ConfigurationVariable::setCallback;
    using ConfigurationDB::ConfigurationVariable::operator int;
    using ConfigurationDB::ConfigurationVariable::operator unsigned int;
    using ConfigurationDB::ConfigurationVariable::operator double;
    using ConfigurationDB::ConfigurationVariable::operator std::string;
    operator bool() override;
    void operator=(const bool& n) override;
    void setCallback(BooleanCallback func, void *userData,
                     bool callOnChangeOnly_ = false) override;

   private:
    bool *value;
    BooleanCallback callback;
  };

  class ConfigurationVariable_Integer
    : public ConfigurationDB::ConfigurationVariable {
   public:
    ConfigurationVariable_Integer(const std::string& name_, int& ref);
    ~ConfigurationVariable_Integer() override;
    using ConfigurationDB::ConfigurationVariable::operator=;
    using ConfigurationDB::ConfigurationVariable::setCallback;
    using ConfigurationDB::ConfigurationVariable::operator bool;
    using ConfigurationDB::ConfigurationVariable::operator unsigned int;
    using ConfigurationDB::ConfigurationVariable::operator double;
    using ConfigurationDB::ConfigurationVariable::operator std::string;
    operator int() override;
    void operator=(const int& n) override;
    void setRange(double minValue_, double maxValue_, double step_) override;
    void setRequirePowerOfTwo(bool isEnabled) override;
    void setCallback(IntegerCallback func, void *userData,
                     bool callOnChangeOnly_ = false) override;
    void checkValue() override;

   private:
    int *value;
    int minValue;
    int maxValue;
    int step;
    bool requirePowerOfTwo;
    IntegerCallback callback;
  };

  class ConfigurationVariable_UnsignedInteger
    : public ConfigurationDB::ConfigurationVariable {
   public:
    ConfigurationVariable_UnsignedInteger(const std::string& name_,
                                          unsigned int& ref);
    ~ConfigurationVariable_UnsignedInteger() override;
    using ConfigurationDB::ConfigurationVariable::operator=;
    using ConfigurationDB::ConfigurationVariable::setCallback;
    using ConfigurationDB::ConfigurationVariable::operator bool;
    using ConfigurationDB::ConfigurationVariable::operator int;
    using ConfigurationDB::ConfigurationVariable::operator double;
    using ConfigurationDB::ConfigurationVariable::operator std::string;
    operator unsigned int() override;
    void operator=(const unsigned int& n) override;
    void setRange(double minValue_, double maxValue_, double step_) override;
    void setRequirePowerOfTwo(bool isEnabled) override;
    void setCallback(UnsignedIntegerCallback func, void *userData,
                     bool callOnChangeOnly_ = false) override;
    void checkValue() override;

   private:
    unsigned int *value;
    unsigned int minValue;
    unsigned int maxValue;
    unsigned int step;
    bool requirePowerOfTwo;
    UnsignedIntegerCallback callback;
  };

  class ConfigurationVariable_Float
    : public ConfigurationDB::ConfigurationVariable {
   public:
    ConfigurationVariable_Float(const std::string& name_, double& ref);
    ~ConfigurationVariable_Float() override;
    using ConfigurationDB::ConfigurationVariable::operator=;
    using ConfigurationDB::ConfigurationVariable::setCallback;
    using ConfigurationDB::ConfigurationVariable::operator bool;
    using ConfigurationDB::ConfigurationVariable::operator int;
    using ConfigurationDB::ConfigurationVariable::operator unsigned int;
    using ConfigurationDB::ConfigurationVariable::operator std::string;
    operator double() override;
    void operator=(const double& n) override;
    void setRange(double minValue_, double maxValue_, double step_) override;
    void setCallback(FloatCallback func, void *userData,
                     bool callOnChangeOnly_ = false) override;
    void checkValue() override;

   private:
    double *value;
    double minValue;
    double maxValue;
    double step;  // 0.0: no rounding
    FloatCallback callback;
  };

  class ConfigurationVariable_String
    : public ConfigurationDB::ConfigurationVariable {
   public:
    ConfigurationVariable_String(const std::string& name_, std::string& ref);
    ~ConfigurationVariable_String() override;
    using ConfigurationDB::ConfigurationVariable::operator=;
    using ConfigurationDB::ConfigurationVariable::setCallback;
    using ConfigurationDB::ConfigurationVariable::operator bool;
    using ConfigurationDB::ConfigurationVariable::operator int;
    using ConfigurationDB::ConfigurationVariable::operator unsigned int;
    using ConfigurationDB::ConfigurationVariable::operator double;
    operator std::string() override;
    void operator=(const std::string& n) override;
    void setStripString(bool isEnabled) override;
    void setStringToLowerCase(bool isEnabled) override;
    void setStringToUpperCase(bool isEnabled) override;
    void setCallback(StringCallback func, void *userData,
                     bool callOnChangeOnly_ = false) override;
    void checkValue() override;

   private:
    std::string *value;
    bool stripEnabled;
    bool lowerCaseEnabled;
    bool upperCaseEnabled;
    StringCallback callback;
  };

  // State file chunk handler: loads every configuration chunk into its
  // database (not owned).
  class ChunkType_ConfigDB : public File::ChunkTypeHandler {
   public:
    ChunkType_ConfigDB(ConfigurationDB *db_);
    ~ChunkType_ConfigDB() override;
    File::ChunkType getChunkType() const override;
    void processChunk(File::Buffer& buf) override;

   private:
    ConfigurationDB *db;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_CONFIG_CONFIGURATIONDB_HPP
