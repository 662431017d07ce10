// The configuration variable base class and its five concrete classes.

#include "config/ConfigurationDB.hpp"
#include "common/Exception.hpp"
#include "common/Helpers.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <typeinfo>

namespace Tamrovex {

  // Carries every assignment to a configuration variable into the storage bound to it. Text and
  // mixed int/unsigned int values enter through the base class operators, which pick the target by
  // its exact class, convert the value and dispatch again to that class's own typed operator. The
  // numeric and string operators then write the raw value, let checkValue() adjust it in place and
  // run the callback with the adjusted result; the Boolean one has no adjustment step. Changing a
  // rule usually assigns the current value again along the same path, so it can run the callback
  // too. Whatever a concrete class does not override ends in a base method that throws, except
  // checkValue().
  typedef ConfigurationDB::ConfigurationVariable Variable;

  // The serialisers and the text parser go by the exact class: a class
  // derived further from one of the five counts as none of them.
  template <typename T>
  static inline bool isExactly_(const Variable& v)
  {
    // The base has virtual functions, so typeid on the reference yields the dynamic class, not the
    // static type Variable.
    return (typeid(v) == typeid(T));
  }

  static const char *notBooleanMsg =
      "configuration variable is not of type 'Boolean'";
  static const char *notIntegerMsg =
      "configuration variable is not of type 'Integer'";
  static const char *notUnsignedMsg =
      "configuration variable is not of type 'Unsigned Integer'";
  static const char *notFloatMsg =
      "configuration variable is not of type 'Float'";
  static const char *notStringMsg =
      "configuration variable is not of type 'String'";

  // strtod() with a full stop as decimal separator, whatever locale the
  // program may have switched to.
  static double parseDouble_(const char *s, char **endp)
  {
    // Created once, on the first call, and kept for the life of the program.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // If the "C" locale could not be created, parsing falls back to strtod(), which follows the
    // program's current locale.
    if (cLocale == locale_t(0))
      return std::strtod(s, endp);
    return strtod_l(s, endp, cLocale);
  }

  // --------------------------------------------------------------------------

  Variable::ConfigurationVariable(const std::string& name_)
    : name(name_),
      callbackUserData(nullptr),
      callOnChangeOnly(false)
  {
  }

  Variable::~ConfigurationVariable()
  {
  }

  Variable::operator bool()
  {
    throw Exception(notBooleanMsg);
  }

  Variable::operator int()
  {
    throw Exception(notIntegerMsg);
  }

  Variable::operator unsigned int()
  {
    throw Exception(notUnsignedMsg);
  }

  Variable::operator double()
  {
    throw Exception(notFloatMsg);
  }

  Variable::operator std::string()
  {
    throw Exception(notStringMsg);
  }

  void Variable::operator=(const bool& n)
  {
    (void) n;
    throw Exception(notBooleanMsg);
  }

  void Variable::operator=(const int& n)
  {
    // A negative n cannot be held by an UnsignedInteger, so it falls through to the throw at the
    // end. The exact class test ensures that the second assignment lands in an overriding
    // operator, so the int and unsigned int base forms cannot call each other without end.
    if (n >= 0 && isExactly_<ConfigurationVariable_UnsignedInteger>(*this)) {
      unsigned int tmp = (unsigned int) n;
      (*this) = tmp;
      return;
    }
    if (isExactly_<ConfigurationVariable_Float>(*this)) {
      double tmp = double(n);
      (*this) = tmp;
      return;
    }
    throw Exception(notIntegerMsg);
  }

  void Variable::operator=(const unsigned int& n)
  {
    // Anything above INT_MAX is refused for an Integer instead of wrapping to a negative number.
    if (n <= 2147483647U && isExactly_<ConfigurationVariable_Integer>(*this)) {
      int tmp = int(n);
      (*this) = tmp;
      return;
    }
    // The conversion to double is exact, but the Float's own limits still apply afterwards: with
    // the default range, 3000000000 is stored as 2147483647.999999.
    if (isExactly_<ConfigurationVariable_Float>(*this)) {
      double tmp = double(n);
      (*this) = tmp;
      return;
    }
    throw Exception(notUnsignedMsg);
  }

  void Variable::operator=(const double& n)
  {
    (void) n;
    throw Exception(notFloatMsg);
  }

  void Variable::operator=(const char *s)
  {
    // This must come before any std::string is built from s, because constructing one from a null
    // pointer is undefined.
    if (!s)
      throw Exception("cannot set configuration variable to NULL string");
    // A String variable takes the text before the stripping and the empty check below, so "" and
    // surrounding spaces are legal values, subject only to its own rules.
    if (isExactly_<ConfigurationVariable_String>(*this)) {
      (*this) = std::string(s);
      return;
    }
    // White space here is exactly space, tab, CR and LF, as in stripString.
    std::string t(s);
    stripString(t);
    // Without this check an empty text would pass as a number: strtol() converts nothing, leaves
    // endp at the start, which is also pEnd, and returns 0.
    if (t.empty())
      throw Exception("missing value for configuration variable");
    if (isExactly_<ConfigurationVariable_Boolean>(*this)) {
      // The longest accepted word has five letters, so six characters are enough to tell it from a
      // longer one: "falsehood" is cut to "falseh" and rejected, whereas a cut at five would have
      // accepted it.
      std::string w(t, 0, 6);
      stringToLowerCase(w);
      bool tmp;
      if (w == "0" || w == "no" || w == "off" || w == "false")
        tmp = false;
      else if (w == "1" || w == "yes" || w == "on" || w == "true")
        tmp = true;
      else
        throw Exception("syntax error in boolean value");
      (*this) = tmp;
      return;
    }
    const char *p = t.c_str();
    // The numeric branches demand that parsing stops exactly here, so trailing characters, as in
    // "12abc", are an error and not ignored.
    const char *pEnd = p + t.length();
    char *endp = nullptr;
    if (isExactly_<ConfigurationVariable_Integer>(*this)) {
      // strtol() sets errno on overflow but does not reset it on success, so a stale ERANGE from
      // an earlier call would otherwise be taken for a failure of this one.
      errno = 0;
      long n = std::strtol(p, &endp, 0);
      if (endp != pEnd)
        throw Exception("invalid integer number format "
                        "for configuration variable");
      // ERANGE covers numbers too large for long; the comparisons cover those that fit a 64-bit
      // long but not an int, such as 3000000000.
      if (errno == ERANGE || n < long(INT_MIN) || n > long(INT_MAX))
        throw Exception("integer value is out of range "
                        "for configuration variable");
      int tmp = int(n);
      (*this) = tmp;
      return;
    }
    if (isExactly_<ConfigurationVariable_UnsignedInteger>(*this)) {
      errno = 0;
      unsigned long n = std::strtoul(p, &endp, 0);
      if (endp != pEnd)
        throw Exception("invalid unsigned integer number format "
                        "for configuration variable");
      // A negative text comes back negated modulo 2^64: out of range too.
      if (errno == ERANGE || n > 4294967295UL)
        throw Exception("unsigned integer value is out of range "
                        "for configuration variable");
      unsigned int tmp = (unsigned int) n;
      (*this) = tmp;
      return;
    }
    if (isExactly_<ConfigurationVariable_Float>(*this)) {
      // No range error is raised here: an overflowing text such as "1e999" parses as infinity, and
      // checkValue() then clamps it to the upper limit.
      double n = parseDouble_(p, &endp);
      if (endp != pEnd)
        throw Exception("invalid floating point number format "
                        "for configuration variable");
      (*this) = n;
      return;
    }
    // Reached for a class that is not exactly one of the five, even if it derives from one of
    // them.
    throw Exception("cannot set configuration variable to string value");
  }

  // The String class overrides this form, so the call from the const char * operator for an exact
  // String ends there and does not come back here.
  void Variable::operator=(const std::string& s)
  {
    (*this) = s.c_str();
  }

  void Variable::setRange(double minValue, double maxValue, double step)
  {
    (void) minValue;
    (void) maxValue;
    (void) step;
    throw Exception("cannot set range for configuration variable");
  }

  void Variable::setRequirePowerOfTwo(bool isEnabled)
  {
    (void) isEnabled;
    throw Exception("cannot set 'power of two' flag "
                    "for configuration variable");
  }

  void Variable::setStripString(bool isEnabled)
  {
    (void) isEnabled;
    throw Exception("cannot set 'strip string' flag "
                    "for configuration variable");
  }

  void Variable::setStringToLowerCase(bool isEnabled)
  {
    (void) isEnabled;
    throw Exception("cannot set 'string to lower case' flag "
                    "for configuration variable");
  }

  void Variable::setStringToUpperCase(bool isEnabled)
  {
    (void) isEnabled;
    throw Exception("cannot set 'string to upper case' flag "
                    "for configuration variable");
  }

  void Variable::setCallback(BooleanCallback, void *, bool)
  {
    throw Exception(notBooleanMsg);
  }

  void Variable::setCallback(IntegerCallback, void *, bool)
  {
    throw Exception(notIntegerMsg);
  }

  void Variable::setCallback(UnsignedIntegerCallback, void *, bool)
  {
    throw Exception(notUnsignedMsg);
  }

  void Variable::setCallback(FloatCallback, void *, bool)
  {
    throw Exception(notFloatMsg);
  }

  void Variable::setCallback(StringCallback, void *, bool)
  {
    throw Exception(notStringMsg);
  }

  // Does nothing instead of throwing, so it can be called on a variable without rules, such as a
  // Boolean.
  void Variable::checkValue()
  {
  }

  // --------------------------------------------------------------------------

  ConfigurationVariable_Boolean::ConfigurationVariable_Boolean(
      const std::string& name_, bool& ref)
    : ConfigurationVariable(name_),
      value(&ref),
      callback(nullptr)
  {
  }

  ConfigurationVariable_Boolean::~ConfigurationVariable_Boolean()
  {
  }

  ConfigurationVariable_Boolean::operator bool()
  {
    return (*value);
  }

  void ConfigurationVariable_Boolean::operator=(const bool& n)
  {
    bool oldValue = *value;
    *value = n;
    // The callback gets a temporary copy of the name, so it must copy the string if it wants to
    // keep it after returning.
    if (callback && (!callOnChangeOnly || *value != oldValue))
      callback(callbackUserData, std::string(name), *value);
  }

  void ConfigurationVariable_Boolean::setCallback(BooleanCallback func,
                                                  void *userData,
                                                  bool callOnChangeOnly_)
  {
    storeCallback_(callback, func, userData, callOnChangeOnly_);
  }

  // --------------------------------------------------------------------------

  ConfigurationVariable_Integer::ConfigurationVariable_Integer(
      const std::string& name_, int& ref)
    : ConfigurationVariable(name_),
      value(&ref),
      minValue(INT_MIN),
      maxValue(INT_MAX),
      step(1),
      requirePowerOfTwo(false),
      callback(nullptr)
  {
  }

  ConfigurationVariable_Integer::~ConfigurationVariable_Integer()
  {
  }

  ConfigurationVariable_Integer::operator int()
  {
    return (*value);
  }

  void ConfigurationVariable_Integer::operator=(const int& n)
  {
    // The old value is read from the bound storage, so a change the owner made there directly is
    // already part of it and does not count as a change by this assignment.
    int oldValue = *value;
    *value = n;
    checkValue();
    // The comparison uses the value after checkValue(): with an upper limit of 10 and 10 stored,
    // assigning 50 ends at 10 again, and a change-only callback stays silent.
    if (callback && (!callOnChangeOnly || *value != oldValue))
      callback(callbackUserData, std::string(name), *value);
  }

  // Rounds half away from zero, saturating to the 32-bit range. A NaN gives
  // nanValue.
  static int roundToInt_(double x, int nanValue)
  {
    // NaN has to be sorted out first, since it fails both comparisons below and converting it to
    // int is undefined.
    if (std::isnan(x))
      return nanValue;
    // From 2147483646.5 on, adding 0.5 reaches INT_MAX or more, so the result is fixed before the
    // cast could overflow. Below that, 2.5 becomes 3.
    if (x >= 0.0)
      return (x >= 2147483646.5 ? INT_MAX : int(x + 0.5));
    // The mirror case: the cast truncates towards zero, so subtracting 0.5 turns -2.5 into -3.
    return (x <= -2147483647.5 ? INT_MIN : int(x - 0.5));
  }

  void ConfigurationVariable_Integer::setRange(double minValue_,
                                               double maxValue_, double step_)
  {
    // A NaN limit leaves that end of the range open.
    minValue = roundToInt_(minValue_, INT_MIN);
    maxValue = roundToInt_(maxValue_, INT_MAX);
    // Crossed limits, such as 10 and 5, are not swapped but dropped for the full range; the clamp
    // in checkValue() relies on minValue <= maxValue.
    if (minValue > maxValue) {
      minValue = INT_MIN;
      maxValue = INT_MAX;
    }
    // A negative, NaN or too large step fails this test and means no rounding. Accepted steps are
    // rounded to whole numbers, so 2.5 gives 3, and step is never below 1, which keeps the
    // division in checkValue() defined.
    if (step_ >= 0.5 && step_ < 2147483647.5)
      step = int(step_ + 0.5);
    else
      step = 1;
    // Going through the assignment operator applies the new limits at once and runs the callback;
    // a change-only callback runs only if the limits altered the value.
    int tmp = *value;
    (*this) = tmp;
  }

  void ConfigurationVariable_Integer::setRequirePowerOfTwo(bool isEnabled)
  {
    requirePowerOfTwo = isEnabled;
    int tmp = *value;
    (*this) = tmp;
  }

  void ConfigurationVariable_Integer::setCallback(IntegerCallback func,
                                                  void *userData,
                                                  bool callOnChangeOnly_)
  {
    storeCallback_(callback, func, userData, callOnChangeOnly_);
  }

  void ConfigurationVariable_Integer::checkValue()
  {
    // 64-bit arithmetic: rounding near the ends of the 32-bit range may step
    // past it; the clamp at the end brings the value back.
    int64_t v = *value;
    // Rounds to the nearest multiple with halves away from zero, since integer division truncates
    // towards zero. With a step of 10, 24 becomes 20, 25 becomes 30 and -25 becomes -30.
    if (step > 1) {
      int64_t half = step / 2;
      v = (v >= 0 ? v + half : v - half);
      v = (v / step) * step;
    }
    // v & (v - 1) clears the lowest set bit, so it is zero for a power of two, which is left
    // alone. Zero and negative values become 1, and 40 becomes 64. The search ends at 2^30, the
    // largest power of two an int can hold, so 1500000000 comes out as 1073741824.
    if (requirePowerOfTwo && (v <= 0 || (v & (v - 1)) != 0)) {
      int64_t p = 1;
      while (p < v && p < 1073741824)
        p = p << 1;
      v = p;
    }
    // The limits come last and win over the other rules: with a power of two required and an upper
    // limit of 100, 70 is raised to 128 and then stored as 100. The clamp also guarantees that the
    // cast to int below fits.
    if (v < minValue)
      v = minValue;
    if (v > maxValue)
      v = maxValue;
    *value = int(v);
  }

  // --------------------------------------------------------------------------

  ConfigurationVariable_UnsignedInteger::ConfigurationVariable_UnsignedInteger(
      const std::string& name_, unsigned int& ref)
    : ConfigurationVariable(name_),
      value(&ref),
      minValue(0U),
      maxValue(4294967295U),
      step(1U),
      requirePowerOfTwo(false),
      callback(nullptr)
  {
  }

  ConfigurationVariable_UnsignedInteger::
      ~ConfigurationVariable_UnsignedInteger()
  {
  }

  ConfigurationVariable_UnsignedInteger::operator unsigned int()
  {
    return (*value);
  }

  void ConfigurationVariable_UnsignedInteger::operator=(const unsigned int& n)
  {
    // Taken before the write, so that the comparison below sees the stored value before and after
    // the rules were applied.
    unsigned int oldValue = *value;
    *value = n;
    checkValue();
    if (callback && (!callOnChangeOnly || *value != oldValue))
      callback(callbackUserData, std::string(name), *value);
  }

  static unsigned int roundToUInt_(double x)
  {
    if (!(x > 0.0))
      return 0U;  // also NaN
    // Saturates before the addition below could push the cast past the 32-bit range; negative
    // input has already become 0.
    if (x >= 4294967294.5)
      return 4294967295U;
    return (unsigned int) (x + 0.5);
  }

  void ConfigurationVariable_UnsignedInteger::setRange(double minValue_,
                                                       double maxValue_,
                                                       double step_)
  {
    minValue = roundToUInt_(minValue_);
    maxValue = roundToUInt_(maxValue_);
    if (minValue > maxValue) {
      minValue = 0U;
      maxValue = 4294967295U;
    }
    // The upper bound keeps step_ + 0.5 below 2^32, so the cast is defined; other steps, including
    // NaN, switch rounding off.
    if (step_ >= 0.5 && step_ < 4294967295.5)
      step = (unsigned int) (step_ + 0.5);
    else
      step = 1U;
    unsigned int tmp = *value;
    (*this) = tmp;
  }

  void
  ConfigurationVariable_UnsignedInteger::setRequirePowerOfTwo(bool isEnabled)
  {
    requirePowerOfTwo = isEnabled;
    unsigned int tmp = *value;
    (*this) = tmp;
  }

  void ConfigurationVariable_UnsignedInteger::setCallback(
      UnsignedIntegerCallback func, void *userData, bool callOnChangeOnly_)
  {
    storeCallback_(callback, func, userData, callOnChangeOnly_);
  }

  void ConfigurationVariable_UnsignedInteger::checkValue()
  {
    uint32_t v = *value;
    if (step > 1U) {
      // halves round up; the addition wraps modulo 2^32
      v = uint32_t(v + step / 2U);
      v = (v / step) * step;
    }
    // Zero becomes 1 and 5 becomes 8. The search ends at 2^31, the highest power of two in 32
    // bits, so larger values come out as 0x80000000; without that bound the shift would wrap p to
    // 0 and the loop would not end.
    if (requirePowerOfTwo && (v == 0U || (v & (v - 1U)) != 0U)) {
      uint32_t p = 1U;
      while (p < v && p < 0x80000000U)
        p = p << 1;
      v = p;
    }
    // As for Integer, the limits are applied last, so the result need not be a multiple of step or
    // a power of two.
    if (v < minValue)
      v = minValue;
    if (v > maxValue)
      v = maxValue;
    *value = v;
  }

  // --------------------------------------------------------------------------

  static const double floatMinLimit = -2147483648.0;
  // Just below 2^31, so a value within both limits can be truncated to a 32-bit int without
  // overflow.
  static const double floatMaxLimit = 2147483647.999999;

  ConfigurationVariable_Float::ConfigurationVariable_Float(
      const std::string& name_, double& ref)
    : ConfigurationVariable(name_),
      value(&ref),
      minValue(floatMinLimit),
      maxValue(floatMaxLimit),
      step(0.0),
      callback(nullptr)
  {
  }

  ConfigurationVariable_Float::~ConfigurationVariable_Float()
  {
  }

  ConfigurationVariable_Float::operator double()
  {
    return (*value);
  }

  void ConfigurationVariable_Float::operator=(const double& n)
  {
    double oldValue = *value;
    *value = n;
    checkValue();
    // A NaN compares unequal to everything: it always counts as a change.
    if (callback && (!callOnChangeOnly || *value != oldValue))
      callback(callbackUserData, std::string(name), *value);
  }

  void ConfigurationVariable_Float::setRange(double minValue_, double maxValue_,
                                             double step_)
  {
    // Both comparisons are false for NaN, so a NaN limit falls back to the default one. Limits
    // wider than the defaults are cut to them.
    minValue = (minValue_ > floatMinLimit ? minValue_ : floatMinLimit);
    maxValue = (maxValue_ < floatMaxLimit ? maxValue_ : floatMaxLimit);
    if (minValue > maxValue) {
      minValue = floatMinLimit;
      maxValue = floatMaxLimit;
    }
    // Steps below 1.0e-9, negative ones and NaN mean no rounding. Unlike in the integer classes, a
    // step of 1 is kept here and rounds to whole numbers.
    if (step_ >= 1.0e-9 && step_ <= floatMaxLimit)
      step = step_;
    else
      step = 0.0;
    double tmp = *value;
    (*this) = tmp;
  }

  void ConfigurationVariable_Float::setCallback(FloatCallback func,
                                                void *userData,
                                                bool callOnChangeOnly_)
  {
    storeCallback_(callback, func, userData, callOnChangeOnly_);
  }

  void ConfigurationVariable_Float::checkValue()
  {
    double v = *value;
    // Rounds to the nearest multiple of step: with 0.25, 0.4 gives floor(2.1) = 2 and so 0.5.
    // Halves go upwards also below zero, so with a step of 1, -2.5 becomes -2, where an Integer
    // would round away from zero.
    if (step > 0.0)
      v = std::floor((v + step * 0.5) / step) * step;
    // The test is negated on purpose of NaN, for which v < minValue would be false; NaN is thus
    // stored as minValue.
    if (!(v >= minValue))
      v = minValue;  // also NaN
    else if (v > maxValue)
      v = maxValue;
    *value = v;
  }

  // --------------------------------------------------------------------------

  ConfigurationVariable_String::ConfigurationVariable_String(
      const std::string& name_, std::string& ref)
    : ConfigurationVariable(name_),
      value(&ref),
      stripEnabled(false),
      lowerCaseEnabled(false),
      upperCaseEnabled(false),
      callback(nullptr)
  {
  }

  ConfigurationVariable_String::~ConfigurationVariable_String()
  {
  }

  ConfigurationVariable_String::operator std::string()
  {
    return (*value);
  }

  void ConfigurationVariable_String::operator=(const std::string& n)
  {
    std::string oldValue(*value);
    *value = n;
    checkValue();
    // Compares the normalised text: with lower-casing on and "abc" stored, assigning "ABC" is no
    // change.
    if (callback && (!callOnChangeOnly || *value != oldValue))
      callback(callbackUserData, std::string(name), *value);
  }

  void ConfigurationVariable_String::setStripString(bool isEnabled)
  {
    stripEnabled = isEnabled;
    // Only switching the flag on re-assigns the value and can run the callback; switching it off
    // leaves the stored text as it was already normalised.
    if (isEnabled) {
      std::string tmp(*value);
      (*this) = tmp;
    }
  }

  void ConfigurationVariable_String::setStringToLowerCase(bool isEnabled)
  {
    lowerCaseEnabled = isEnabled;
    if (isEnabled) {
      // The two case rules exclude each other, and the one enabled last wins. The other flag must
      // be cleared before the assignment below, because checkValue() applies upper case after
      // lower case.
      upperCaseEnabled = false;
      std::string tmp(*value);
      (*this) = tmp;
    }
  }

  void ConfigurationVariable_String::setStringToUpperCase(bool isEnabled)
  {
    upperCaseEnabled = isEnabled;
    if (isEnabled) {
      lowerCaseEnabled = false;
      std::string tmp(*value);
      (*this) = tmp;
    }
  }

  void ConfigurationVariable_String::setCallback(StringCallback func,
                                                 void *userData,
                                                 bool callOnChangeOnly_)
  {
    storeCallback_(callback, func, userData, callOnChangeOnly_);
  }

  void ConfigurationVariable_String::checkValue()
  {
    // Each enabled rule edits the caller's string in place. No callback runs from here; that is
    // left to operator=.
    if (stripEnabled)
      stripString(*value);
    if (lowerCaseEnabled)
      stringToLowerCase(*value);
    if (upperCaseEnabled)
      stringToUpperCase(*value);
  }

}  // namespace Tamrovex
