/*
 * Defines the table that load and save walk, and the record's starting values. Text, Index and
 * Check build its entries, each pairing a kind with the one member pointer that kind uses and
 * leaving the other null. Code that reads an entry picks the pointer by kind without testing it,
 * so the two must agree.
 */
#include "SettingsKeys.h"

#include "ControlIds.h"

namespace {

constexpr SETTING_KEY Text(const char* name, int id, std::string DIALOG_SETTINGS::*field) {
  return {name, id, SETTING_TEXT, field, nullptr};
}
constexpr SETTING_KEY Index(const char* name, int id, int DIALOG_SETTINGS::*field) {
  return {name, id, SETTING_INDEX, nullptr, field};
}
constexpr SETTING_KEY Check(const char* name, int id, int DIALOG_SETTINGS::*field) {
  return {name, id, SETTING_CHECK, nullptr, field};
}

}  // namespace

// The header's extern declaration gives this const array external linkage. FilterText is spelled
// out because no helper makes SETTING_LINES; its name is only the base of numbered keys.
const SETTING_KEY SETTING_KEYS[] = {
    Text("PortIn", IDC_PORT_IN, &DIALOG_SETTINGS::portIn),
    Index("BindAddress", IDC_BIND_ADDRESS, &DIALOG_SETTINGS::bindAddress),
    Text("PortOut", IDC_PORT_OUT, &DIALOG_SETTINGS::portOut),
    Text("AddressOut", IDC_ADDRESS_OUT, &DIALOG_SETTINGS::addressOut),
    Text("BufSize", IDC_BUF_SIZE, &DIALOG_SETTINGS::bufSize),
    Text("Timeout", IDC_TIMEOUT, &DIALOG_SETTINGS::timeout),
    Check("FilterAllowAll", IDC_FILTER_ALLOW_ALL, &DIALOG_SETTINGS::filterAllowAll),
    Check("FilterDenyAll", IDC_FILTER_DENY_ALL, &DIALOG_SETTINGS::filterDenyAll),
    {"FilterText", IDC_FILTER_TEXT, SETTING_LINES, &DIALOG_SETTINGS::filterText, nullptr},
    Check("UseProxy", IDC_USE_PROXY, &DIALOG_SETTINGS::useProxy),
    Index("ProxyType", IDC_PROXY_TYPE, &DIALOG_SETTINGS::proxyType),
    Text("ProxyHost", IDC_PROXY_HOST, &DIALOG_SETTINGS::proxyHost),
    Text("ProxyPort", IDC_PROXY_PORT, &DIALOG_SETTINGS::proxyPort),
    Index("Protocol", IDC_PROTOCOL, &DIALOG_SETTINGS::protocol),
    Check("RunOnStartup", IDC_RUN_ON_STARTUP, &DIALOG_SETTINGS::runOnStartup),
    Check("MinimizeOnStartup", IDC_MINIMIZE_ON_STARTUP, &DIALOG_SETTINGS::minimizeOnStartup),
    Text("MaxClients", IDC_MAX_CLIENTS, &DIALOG_SETTINGS::maxClients),
    Text("ProxyUser", IDC_PROXY_USER, &DIALOG_SETTINGS::proxyUser),
};

// Counted here because the header declares the array without a bound, so sizeof works only after
// the initializer.
const size_t SETTING_KEY_COUNT = sizeof SETTING_KEYS / sizeof SETTING_KEYS[0];

DIALOG_SETTINGS DefaultSettings(int bindSelection) {
  DIALOG_SETTINGS settings;
  settings.bindAddress = bindSelection;
  return settings;
}
