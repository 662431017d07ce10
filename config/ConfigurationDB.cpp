// The configuration database, its binary chunk payload and its text file.
// The payload layout is described in doc/config-chunk.md.

#include "config/ConfigurationDB.hpp"
#include "common/AtomicFile.hpp"
#include "common/Exception.hpp"
#include "common/Helpers.hpp"

#include <cstdio>
#include <dotconf.h>
#include <locale.h>
#include <ostream>
#include <sys/stat.h>
#include <typeinfo>
#include <vector>

namespace Tamrovex {

  typedef ConfigurationDB::ConfigurationVariable Variable;

  // typeid of a reference to a polymorphic object gives its actual class, so a class derived from
  // T does not match, whereas dynamic_cast would accept it.
  template <typename T>
  static inline bool isExactly_(const Variable& v)
  {
    return (typeid(v) == typeid(T));
  }

  // The result 0 equals no record's type code, so saving leaves such a variable out and loading a
  // payload never assigns to it.
  uint32_t ConfigurationDB::getTypeCode(const Variable& v)
  {
    if (isExactly_<ConfigurationVariable_Boolean>(v))
      return TypeCode_Boolean;
    if (isExactly_<ConfigurationVariable_Integer>(v))
      return TypeCode_Integer;
    if (isExactly_<ConfigurationVariable_UnsignedInteger>(v))
      return TypeCode_UnsignedInteger;
    if (isExactly_<ConfigurationVariable_Float>(v))
      return TypeCode_Float;
    if (isExactly_<ConfigurationVariable_String>(v))
      return TypeCode_String;
    return 0U;
  }

  // --------------------------------------------------------------------------

  ConfigurationDB::ConfigurationDB()
  {
  }

  ConfigurationDB::~ConfigurationDB()
  {
    // The map holds plain pointers; clearing it alone would free no variable.
    for (auto& i : vars) {
      delete i.second;
      i.second = nullptr;
    }
    vars.clear();
  }

  Variable& ConfigurationDB::operator[](const char *key)
  {
    // Checked before the conversion, because building a std::string from a null pointer is
    // undefined.
    if (!key)
      throw Exception("configuration variable is not found");
    return (*this)[std::string(key)];
  }

  Variable& ConfigurationDB::operator[](const std::string& key)
  {
    // find() is used because the map's own operator[] would insert a null pointer for an unknown
    // key.
    auto i = vars.find(key);
    if (i == vars.end())
      throw Exception("configuration variable is not found");
    return *(i->second);
  }

  // Takes ownership of v at once and deletes it if the insertion throws. The result of insert() is
  // not looked at, so callers must first make sure that the key is free: for a duplicate the map
  // would keep the old entry and v would belong to nobody.
  void ConfigurationDB::insertVariable_(Variable *v)
  {
    try {
      vars.insert(std::pair<std::string, Variable *>(v->getName(), v));
    }
    catch (...) {
      delete v;
      throw;
    }
  }

  static const char *keyInUseMsg =
      "cannot create configuration variable: the key name is already in use";

  void ConfigurationDB::createKey(const std::string& key, bool& ref)
  {
    if (vars.find(key) != vars.end())
      throw Exception(keyInUseMsg);
    // No checkValue() here: a bool has no range or step to apply, and its class does not override
    // that method.
    insertVariable_(new ConfigurationVariable_Boolean(key, ref));
  }

  void ConfigurationDB::createKey(const std::string& key, int& ref)
  {
    if (vars.find(key) != vars.end())
      throw Exception(keyInUseMsg);
    Variable *v = new ConfigurationVariable_Integer(key, ref);
    insertVariable_(v);
    // Runs after the insertion, when the database already owns v: if the check throws, nothing
    // leaks, but the key stays registered.
    v->checkValue();
  }

  void ConfigurationDB::createKey(const std::string& key, unsigned int& ref)
  {
    if (vars.find(key) != vars.end())
      throw Exception(keyInUseMsg);
    Variable *v = new ConfigurationVariable_UnsignedInteger(key, ref);
    insertVariable_(v);
    v->checkValue();
  }

  void ConfigurationDB::createKey(const std::string& key, double& ref)
  {
    if (vars.find(key) != vars.end())
      throw Exception(keyInUseMsg);
    Variable *v = new ConfigurationVariable_Float(key, ref);
    insertVariable_(v);
    v->checkValue();
  }

  void ConfigurationDB::createKey(const std::string& key, std::string& ref)
  {
    if (vars.find(key) != vars.end())
      throw Exception(keyInUseMsg);
    // Unlike the numeric types, a string is not checked here, so this method applies no
    // normalisation to the bound text.
    insertVariable_(new ConfigurationVariable_String(key, ref));
  }

  // --------------------------------------------------------------------------
  // Binary chunk payload: per variable, in key order, the type code (UInt32),
  // the key (String) and the value (by type: Boolean, Int32, UInt32, Float,
  // String). No count, no terminator.

  void ConfigurationDB::saveState(File::Buffer& buf)
  {
    buf.setPosition(0);
    for (auto& i : vars) {
      Variable& v = *(i.second);
      uint32_t typeCode = getTypeCode(v);
      if (!typeCode)
        continue;
      buf.writeUInt32(typeCode);
      buf.writeString(i.first);
      switch (typeCode) {
      case TypeCode_Boolean:
        buf.writeBoolean(bool(v));
        break;
      case TypeCode_Integer:
        // The inner cast selects the conversion operator of the variable's own type; the outer one
        // fixes the width that is stored.
        buf.writeInt32(int32_t(int(v)));
        break;
      case TypeCode_UnsignedInteger:
        buf.writeUInt32(uint32_t((unsigned int) v));
        break;
      case TypeCode_Float:
        buf.writeFloat(double(v));
        break;
      // Only String is left here, since code 0 was skipped above.
      default:
        buf.writeString(std::string(v));
        break;
      }
    }
  }

  void ConfigurationDB::saveState(File& f)
  {
    // The payload is built completely before the file is touched, so an exception while reading a
    // variable adds no partial chunk.
    File::Buffer buf;
    saveState(buf);
    f.addChunk(File::ChunkType_ConfigurationDB, buf);
  }

  void ConfigurationDB::loadState(File::Buffer& buf)
  {
    buf.setPosition(0);
    while (buf.getPosition() < buf.getDataSize()) {
      uint32_t typeCode = buf.readUInt32();
      // An unknown type cannot be skipped like an unknown key: the length of its value is not
      // known, so the next record could not be found.
      if (typeCode < TypeCode_Boolean || typeCode > TypeCode_String)
        throw Exception("unknown configuration variable type");
      std::string key = buf.readString();
      auto i = vars.find(key);
      Variable *v = nullptr;
      if (i != vars.end() && getTypeCode(*(i->second)) == typeCode)
        v = i->second;
      // Records of unknown keys, or of another type than the variable, are
      // read and ignored.
      switch (typeCode) {
      case TypeCode_Boolean: {
        // The value is read even when v is null, because that moves the buffer to the next record.
        // The type of tmp then selects the matching assignment operator, which applies the
        // variable's rules and callback.
        bool tmp = buf.readBoolean();
        if (v)
          (*v) = tmp;
      } break;
      case TypeCode_Integer: {
        int tmp = int(buf.readInt32());
        if (v)
          (*v) = tmp;
      } break;
      case TypeCode_UnsignedInteger: {
        unsigned int tmp = (unsigned int) buf.readUInt32();
        if (v)
          (*v) = tmp;
      } break;
      case TypeCode_Float: {
        double tmp = buf.readFloat();
        if (v)
          (*v) = tmp;
      } break;
      default: {
        std::string tmp = buf.readString();
        if (v)
          (*v) = tmp;
      } break;
      }
    }
  }

  void ConfigurationDB::registerChunkType(File& f)
  {
    // The handler belongs to this method until registerChunkType() returns, hence the delete on an
    // exception. It keeps a plain pointer to this database, which must therefore outlive any chunk
    // processing by f.
    ChunkType_ConfigDB *p = new ChunkType_ConfigDB(this);
    try {
      f.registerChunkType(p);
    }
    catch (...) {
      delete p;
      throw;
    }
  }

  // --------------------------------------------------------------------------
  // Text file: "key<TAB>value<LF>" per variable in key order, then one more
  // LF. Booleans are "Yes"/"No", numbers "%d", "%u" and "%.9g", strings are
  // quoted with control bytes as "\ooo" and '"' and '\' escaped by '\'.

  static std::string buildPath_(const char *fileName, bool useHomeDirectory)
  {
    // The null test has to come first, as the second test reads the first character.
    if (!fileName || fileName[0] == '\0')
      throw Exception("invalid file name");
    if (!useHomeDirectory)
      return std::string(fileName);
    return getTamrovexHomeDirectory() + "/" + fileName;
  }

  // Appends the value text of one variable (without the line feed).
  static void formatValue_(std::string& s, Variable& v, uint32_t typeCode,
                           locale_t cLocale)
  {
    char tmp[64];
    switch (typeCode) {
    case ConfigurationDB::TypeCode_Boolean:
      s += (bool(v) ? "Yes" : "No");
      break;
    case ConfigurationDB::TypeCode_Integer:
      std::snprintf(tmp, sizeof(tmp), "%d", int(v));
      s += tmp;
      break;
    case ConfigurationDB::TypeCode_UnsignedInteger:
      std::snprintf(tmp, sizeof(tmp), "%u", (unsigned int) v);
      s += tmp;
      break;
    case ConfigurationDB::TypeCode_Float: {
      // A full stop as decimal separator, whatever locale is set.
      locale_t oldLocale = locale_t(0);
      // uselocale() affects only the calling thread, so other threads keep their number format. It
      // returns the previous locale, which is put back right after formatting.
      if (cLocale != locale_t(0))
        oldLocale = uselocale(cLocale);
      // Nine significant digits: 0.5 becomes "0.5" and 1234567890.0 becomes "1.23456789e+09".
      std::snprintf(tmp, sizeof(tmp), "%.9g", double(v));
      if (oldLocale != locale_t(0))
        (void) uselocale(oldLocale);
      s += tmp;
    } break;
    default: {
      std::string str(v);
      s += '"';
      for (size_t i = 0; i < str.length(); i++) {
        // Unsigned, so bytes from 0x80 up do not turn negative and pass for control bytes; they
        // are copied unchanged, which keeps UTF-8 text intact.
        unsigned char c = (unsigned char) str[i];
        if (c < 0x20 || c == 0x7F) {
          // Always three digits, so a digit that follows cannot be read as part of the escape: a
          // line feed and then "1" give \0121.
          std::snprintf(tmp, sizeof(tmp), "\\%03o", (unsigned int) c);
          s += tmp;
        }
        else {
          if (c == '"' || c == '\\')
            s += '\\';
          s += char(c);
        }
      }
      s += '"';
    } break;
    }
  }

  std::string ConfigurationDB::formatText_()
  {
    // Created once for all variables and released on both ways out, normal return and exception.
    locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    std::string text;
    try {
      for (auto& i : vars) {
        uint32_t typeCode = getTypeCode(*(i.second));
        if (!typeCode)
          continue;
        text += i.first;
        text += '\t';
        formatValue_(text, *(i.second), typeCode, cLocale);
        text += '\n';
      }
      text += '\n';
    }
    catch (...) {
      if (cLocale != locale_t(0))
        freelocale(cLocale);
      throw;
    }
    if (cLocale != locale_t(0))
      freelocale(cLocale);
    return text;
  }

  static const char *const writeErrorMsg =
      "error writing configuration file - is the disk full ?";

  void ConfigurationDB::saveState(const char *fileName, bool useHomeDirectory)
  {
    std::string path = buildPath_(fileName, useHomeDirectory);
    // Formatted before the file is opened, so a failure here leaves the disk untouched.
    std::string text(formatText_());
    // The new file replaces an existing one only once it is complete: a
    // failed write leaves the old file as it was.
    AtomicFile f;
    if (!f.open(path))
      throw Exception("error opening configuration file");
    bool ok = (std::fwrite(text.data(), 1, text.length(), f.getStream())
               == text.length());
    if (!ok) {
      f.discard();
      throw Exception(writeErrorMsg);
    }
    // fwrite() may have filled only the stream's buffer, so a full disk can show up as late as
    // this step. It gets the same message as a short write.
    if (!f.commit())
      throw Exception(writeErrorMsg);
  }

  void ConfigurationDB::writeText(std::ostream& out)
  {
    std::string text(formatText_());
    // Unformatted output: the stream's locale has no say in the bytes.
    out.write(text.data(), std::streamsize(text.length()));
    // Pushes the text out now, so that a write error is seen by the test below. That test also
    // catches a stream that had failed before the call.
    out.flush();
    if (!out)
      throw Exception(writeErrorMsg);
  }

  // dotconf calls this for every line whose option name matched a key
  // (without regard to case); the option table holds the exact key. A
  // non-null result stops the parser.
  static const char *dotconfCallback_(command_t *cmd, context_t *ctx)
  {
    (void) ctx;
    try {
      ConfigurationDB *db = static_cast<ConfigurationDB *>(cmd->option->info);
      Variable& v = (*db)[cmd->option->name];
      // The branches must agree with the option types set in loadState(): a Boolean is ARG_TOGGLE
      // and arrives in data.value, everything else is ARG_LIST and arrives in data.list.
      if (isExactly_<ConfigurationVariable_Boolean>(v)) {
        bool tmp = (cmd->data.value != 0L);
        v = tmp;
      }
      else if (isExactly_<ConfigurationVariable_String>(v)) {
        // An option without an argument sets the empty string; list[0] is read only when there is
        // an argument.
        if (cmd->arg_count < 1) {
          v = std::string();
        }
        else if (cmd->arg_count == 1) {
          v = std::string(cmd->data.list[0]);
        }
        else {
          throw Exception("invalid number of arguments");
        }
      }
      else {
        // Numbers are passed on as text, so the variable's own parser handles them: "0x10" sets an
        // integer to 16, before any range rule.
        if (cmd->arg_count != 1)
          throw Exception("invalid number of arguments");
        v = static_cast<const char *>(cmd->data.list[0]);
      }
    }
    catch (std::exception& e) {
      // The message is not shown: the loader reports only that reading
      // failed.
      (void) e;
      return "error reading configuration file";
    }
    catch (...) {
      // Whatever a change callback throws must not unwind through the
      // parser's C code.
      return "error reading configuration file";
    }
    return nullptr;
  }

  void ConfigurationDB::loadState(const char *fileName, bool useHomeDirectory)
  {
    std::string path = buildPath_(fileName, useHomeDirectory);
    // fopen() of a directory succeeds here and the parser then sees it as
    // an empty file: the load would report success without reading a line.
    struct stat st;
    // A failing stat() is not reported here; a missing file is left for dotconf_create() to reject
    // with the same message.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw Exception("error opening configuration file");
    std::vector<configoption_t> options;
    options.reserve(vars.size() + 1);
    for (auto& i : vars) {
      configoption_t o;
      // Points into the map's key, which stays in place while the parser runs, as map nodes do not
      // move even if a callback adds a key.
      o.name = i.first.c_str();
      o.type =
          (isExactly_<ConfigurationVariable_Boolean>(*(i.second)) ? ARG_TOGGLE
                                                                  : ARG_LIST);
      o.callback = &dotconfCallback_;
      o.info = this;
      o.context = CTX_ALL;
      options.push_back(o);
    }
    configoption_t lastOption = LAST_CONTEXT_OPTION;
    // The parser gets no element count; this entry marks the end of the table.
    options.push_back(lastOption);
    // dotconf_create() takes a non-const char pointer, so it gets a writable, terminated copy of
    // the path.
    std::vector<char> pathBuf(path.begin(), path.end());
    pathBuf.push_back('\0');
    configfile_t *cf =
        dotconf_create(&(pathBuf[0]), &(options[0]),
                       static_cast<context_t *>(this), CASE_INSENSITIVE);
    if (!cf)
      throw Exception("error opening configuration file");
    const char *err = dotconf_command_loop_until_error(cf);
    // Done before the error is examined, so the parser is released on both outcomes. err is only
    // compared with null afterwards, never read as text.
    dotconf_cleanup(cf);
    if (err)
      throw Exception("error reading configuration file");
  }

  // --------------------------------------------------------------------------

  ChunkType_ConfigDB::ChunkType_ConfigDB(ConfigurationDB *db_)
    : db(db_)
  {
  }

  ChunkType_ConfigDB::~ChunkType_ConfigDB()
  {
  }

  File::ChunkType ChunkType_ConfigDB::getChunkType() const
  {
    // The same type that saveState(File&) gives its chunk, so what it writes comes back to this
    // handler.
    return File::ChunkType_ConfigurationDB;
  }

  // Reading starts at position 0 whatever the buffer's current position. When several chunks are
  // processed, later values overwrite earlier ones, and exceptions from loadState() pass to the
  // caller.
  void ChunkType_ConfigDB::processChunk(File::Buffer& buf)
  {
    db->loadState(buf);
  }

}  // namespace Tamrovex
