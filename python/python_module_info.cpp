// Module information and docstrings.
#include "python/python_module_info.h"

#include <cctype>
#include <map>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"

namespace bigcommerce {

namespace {

// SetCurrent fills it from TPythonModuleType::Create; it stays null until then.
const TPythonModuleInfo *CurrentInfo = nullptr;

// Docstrings are written with LF here and carry CR LF line ends when handed out.
std::string Crlf(const std::string &text) {
  std::string r;
  // Reserves about one extra byte per 16 input bytes for the CR characters. For example, "a\nb"
  // becomes "a\r\nb".
  r.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // Input that already holds CR LF would come out as CR CR LF, so the tables hold bare LF line
    // ends only.
    if (c == '\n')
      r += '\r';
    r += c;
  }
  return r;
}

const std::map<std::string, const char *> &DocTable() {
  // Built once on first use. Keys are function names and type or member names; "connect" is absent
  // because GetDocString answers it from ConnectDocString. The texts stay LF-only here and are
  // converted on each lookup.
  static const std::map<std::string, const char *> table = {
      {"Date", "Creates an object that holds a date value.\n\nSYNTAX\n\n    Date(year, month, day)\n\n"
               "RETURN VALUE\n\n    Returns a `datetime.date` object.\n"},
      {"Time", "Creates an object that holds a time value.\n\nSYNTAX\n\n    Time(hour, minute, second[, "
               "timezone])\n\n"
               "RETURN VALUE\n\n    Returns a `datetime.time` object.\n"},
      {"Timestamp", "Creates an object that holds a timestamp value.\n\nSYNTAX\n\n"
                    "    Timestamp(year, month, day[, hour[, minute[, second[, timezone]]]])\n\n"
                    "RETURN VALUE\n\n    Returns a `datetime.datetime` object.\n"},
      {"DateFromTicks",
       "Creates an object that holds a date value from the given ticks value (number of seconds\n"
       "since the Unix epoch). For more information, see the `time` module in the standard\n"
       "Python documentation.\n\nSYNTAX\n\n    DateFromTicks(ticks)\n"},
      {"TimeFromTicks",
       "Creates an object that holds a time value from the given ticks value (number of seconds\n"
       "since the Unix epoch). For more information, see the `time` module in the standard\n"
       "Python documentation.\n\nSYNTAX\n\n    TimeFromTicks(ticks)\n"},
      {"TimestampFromTicks",
       "Creates an object that holds a timestamp value from the given ticks value (number of\n"
       "seconds since the Unix epoch). For more information, see the `time` module in the\n"
       "standard Python documentation.\n\nSYNTAX\n\n    TimestampFromTicks(ticks)\n"},
      {"Binary", "Creates an object that holds binary data.\n\nSYNTAX\n\n    Binary(value)\n\nARGUMENTS\n\n"
                 "    value\n        A `str`, `bytes`, `bytearray`, `array.array` or `binary` object.\n\n"
                 "RETURN VALUE\n\n    Returns a `binary` object.\n"},
      {"binary", "This type object describes an object that holds binary data.\n\nREMARKS\n\n"
                 "    The type is used by default to fetch BLOB-based columns. Use the `Binary()` function\n"
                 "    to create an object of this type.\n\nATTRIBUTES\n\n    value\n"
                 "        The binary data held by the object.\n"},
      {"binary.value", "Description of the `binary.value` member is not available yet."},
      {"dbtype",
       "Type objects are used to establish type correspondence between database types and Python\n"
       "types. They can be used with `addtypecast()` and to determine the Python types of result columns.\n\n"
       "STRING\n\n    This type object describes columns in a database that are string-based.\n\n"
       "BINARY\n\n    This type object describes binary columns in a database.\n\n"
       "NUMBER\n\n    This type object describes numeric columns in a database.\n\n"
       "DATETIME\n\n    This type object describes date/time columns in a database.\n\n"
       "ROWID\n\n    This type object describes the `row ID` column in a database.\n"},
      {"specific", "Description of the `specific` class is not available yet."},
      {"NaN", "Description of the `NaN` type is not available yet."},
      {"Infinity", "Description of the `Infinity` type is not available yet."},
      {"NegInfinity", "Description of the `NegInfinity` type is not available yet."},
      {"connection", "This type object describes a connection to the database.\n"},
      {"cursor", "This type object describes a database cursor, which is used to manage the context of\n"
                 "a fetch operation.\n"},
      {"description", "This type object describes one column of the result of a query.\n"},
      {"connection_pool", "This type object holds the settings of connection pooling.\n"},
  };
  return table;
}

const std::map<std::string, const char *> &ExceptionDocTable() {
  // Keyed by short exception names and read through GetExceptionDoc, with the same LF-only rule as
  // DocTable.
  static const std::map<std::string, const char *> table = {
      {"Warning", "This exception is raised for important warnings like data truncations while\n"
                  "inserting, etc.\n\nIt is a subclass of the Python `Exception` class.\n"},
      {"Error", "This exception is the base class of all error exceptions. You can use it to\n"
                "catch all errors with one single `except` statement.\n\n"
                "It is a subclass of the Python `Exception` class.\n"},
      {"InterfaceError", "This exception is raised for errors that are related to the database interface\n"
                         "rather than the database itself.\n\nIt is a subclass of `Error`.\n"},
      {"DatabaseError", "This exception is raised for errors that are related to the database.\n\n"
                        "It is a subclass of `Error`.\n"},
      {"DataError",
       "This exception is raised for errors caused by issues with the processed data\n"
       "like division by zero, numeric value out of range, etc.\n\nIt is a subclass of `DatabaseError`.\n"},
      {"OperationalError", "This exception is raised for errors that are related to the database operation\n"
                           "and not necessarily under the control of the programmer.\n\n"
                           "It is a subclass of `DatabaseError`.\n"},
      {"IntegrityError",
       "This exception raised when the relational integrity of the database\n"
       "is affected, for example, a foreign key check fails.\n\nIt is a subclass of `DatabaseError`.\n"},
      {"InternalError",
       "This exception is raised when the database encounters an internal error,\n"
       "for example, the cursor is not valid anymore.\n\nIt is a subclass of `DatabaseError`.\n"},
      {"ProgrammingError",
       "This exception is raised for programming errors, for example, table not found\n"
       "or already exists, syntax error in the SQL statement, wrong number of parameters\n"
       "specified, etc.\n\nIt is a subclass of `DatabaseError`.\n"},
      {"NotSupportedError", "This exception is raised when a method or database API isn't supported\n"
                            "by the database.\n\nIt is a subclass of `DatabaseError`.\n"},
  };
  return table;
}

} // namespace

// CreateModule indexes this by GetParamStyle's value, so that value must be 0 or 1.
const char *const PythonParamStyleNames[2] = {"named", "qmark"};

std::string TPythonModuleInfo::GetServiceUrlName() const {
  // Drops spaces and lowercases every other byte; for example, "My Service" becomes "myservice".
  // The cast to unsigned char keeps tolower's argument in its defined range for bytes above 127.
  std::string r;
  for (char c : GetServiceName())
    if (c != ' ')
      r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string TPythonModuleInfo::GetModuleDoc() const {
  // Builds a title, a blank line, the module text, a blank line, "Version: ...", a blank line,
  // then "Homepage:" with the page indented on the next line. All line ends are CR LF, matching
  // Crlf.
  const std::string br = "\r\n";
  return GetProductFullTitle() + br + br + ModuleDocText() + br + br + "Version: " + GetVersion() + br + br +
         "Homepage:" + br + "    " + GetHomePage();
}

const TPythonModuleInfo &TPythonModuleInfo::Current() {
  // Falls back to a default-constructed info, so Current yields a usable object even before
  // SetCurrent is called.
  static const TPythonModuleInfo none;
  return CurrentInfo ? *CurrentInfo : none;
}

void TPythonModuleInfo::SetCurrent(const TPythonModuleInfo *info) {
  // Stores only the pointer, so the info must outlive every later Current call. The default
  // GetModuleInfoClass returns a static, which meets this.
  CurrentInfo = info;
}

void SetPythonFormatSettings(TFormatSettings &settings) {
  // Uses a '.' decimal point, year-month-day dates with hyphens and colon-separated times.
  settings.DecimalSeparator = '.';
  settings.ThousandSeparator = ' ';
  settings.DateSeparator = '-';
  settings.ShortDateFormat = "yyyy-mm-dd";
  settings.TimeSeparator = ':';
  settings.LongTimeFormat = "hh:mm:ss";
}

std::string GetDocString(const std::string &item) {
  // The connect text is built at run time and is already in CR LF form, so it bypasses the table
  // and Crlf.
  if (item == "connect")
    return ConnectDocString();
  auto it = DocTable().find(item);
  // Converts on each call and returns a copy; an unknown item yields an empty string.
  return it == DocTable().end() ? std::string() : Crlf(it->second);
}

std::string GetExceptionDoc(const std::string &shortName) {
  auto it = ExceptionDocTable().find(shortName);
  // An unknown name yields an empty string.
  return it == ExceptionDocTable().end() ? std::string() : Crlf(it->second);
}

std::string &ModuleDocText() {
  // Empty until assigned and returned as a writable reference. InitMethods refuses to build the
  // module while it is empty.
  static std::string text;
  return text;
}

std::string &ConnectDocString() {
  // Same pattern as ModuleDocText: empty until assigned, and checked for emptiness by InitMethods.
  static std::string text;
  return text;
}

void SetServiceDocStrings() {
  // This must run before TPythonModuleType::Create, whose InitMethods reads both texts. Crlf is
  // applied once here, so GetDocString returns the connect text as stored.
  ModuleDocText() =
      Crlf("The module provides access to BigCommerce data from Python: applications read and update\n"
           "the store's products, customers, orders and other objects with SQL statements.\n\n"
           "It implements the Python Database API 2.0 (PEP 249), so any tool or program written for\n"
           "that interface works with it. The module is distributed as a binary package for the Python\n"
           "interpreter and needs no further client software.\n\n"
           "STANDARD SQL SYNTAX\n\n"
           "    The module accepts standard SQL. Simple queries are turned directly into calls of the\n"
           "    BigCommerce API. Complex queries are split into simpler queries whose results are then\n"
           "    completed by an embedded SQL engine in a local cache.");
  // Converted to CR LF here, so GetDocString returns it unchanged.
  ConnectDocString() =
      Crlf("Creates a new connection to the database.\n\n"
           "SYNTAX\n\n    connect(connection string|connection parameters)\n\n"
           "ARGUMENTS\n\n"
           "    connection string\n"
           "        A string literal of the form \"`parameter=value;parameter=value`\".\n\n"
           "    connection parameters\n"
           "        A sequence of named parameters.\n\n"
           "CONNECTION PARAMETERS\n\n"
           "    Basic authentication\n\n"
           "    Authentication\n        The authentication type. The possible values are:\n"
           "            Basic - Basic authentication (default)\n"
           "            OAuth - OAuth 2.0 authentication\n"
           "    Version\n        The BigCommerce API version. The possible values are:\n"
           "            Ver2 - API V2, basic and OAuth 2.0 authentication (default)\n"
           "            Ver3 - API V3, OAuth 2.0 authentication\n"
           "    AuthenticationToken\n        The authentication token\n"
           "    Server\n        The URL of the store\n"
           "    UserID\n        The name of the store owner\n\n"
           "    OAuth 2.0 authentication\n\n"
           "    AccessToken\n        The access token\n"
           "    ClientId\n        The client ID\n"
           "    StoreId\n        The store hash\n\n"
           "    Proxy parameters\n\n"
           "    ProxyHostName\n        The hostname or IP address of the proxy server\n"
           "    ProxyPort\n        The proxy port\n"
           "    ProxyUserName\n        The username for proxy authentication\n"
           "    ProxyPassword\n        The password for proxy authentication\n\n"
           "    Other parameters\n\n"
           "    PoolId\n        The ID of a connection pool that will be used for a particular connection\n"
           "    DisablePooling\n        Disables connection pooling for a particular connection.\n"
           "            The possible values are True and False. The default value is False.\n\n"
           "RETURN VALUE\n\n    Returns a `connection` object.\n");
}

} // namespace bigcommerce
