// How the dialog's controls show a module's configuration record, and the record they make for
// a write.
#include "config/Config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <string_view>

#include "components/CEdit.h"
#include "components/NumberText.h"
#include "protocol/ModuleConfig.h"

namespace {

// The text of a list's item for a code of the record; a code beyond the list shows its last item.
template <std::size_t N>
QString ItemText(const std::array<std::string_view, N>& items, std::uint8_t index) {
    const std::string_view text = items[std::min<std::size_t>(index, N - 1)];
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TAConfig::ApplyConfigReply(const std::string& Reply) {
    Label15->setText(QString::fromLatin1(Reply));
    const DecodedConfig decoded =
        DecodeConfiguration(Reply, Sequencer->DeviceAddress, ModuleName());
    const ModuleConfig& config = decoded.Config;
    auto reached = [&decoded](DecodeStep step) { return decoded.LastStep >= step; };
    if (!reached(DecodeStep::Address)) return;
    NewAddress = config.NewAddress;
    AddrCEdit->SetText(QString::number(config.NewAddress));
    if (!reached(DecodeStep::Rs232Baud)) return;
    RS232BpsBox->setEditText(ItemText(BaudRates, config.Rs232BaudIndex));
    if (!reached(DecodeStep::Rs485Baud)) return;
    RS485BpsBox->setEditText(ItemText(BaudRates, config.Rs485BaudIndex));
    if (!reached(DecodeStep::Mode)) return;
    ModeBox->setEditText(ItemText(Modes, config.ModeIndex));
    CheckSum_CheckBox->setChecked(config.CheckSum);
    RS485ModeBox->setEditText(ItemText(Interfaces, config.InterfaceIndex));
    if (!reached(DecodeStep::Option)) return;
    LineSettingsEnabled = config.LineSettingsEnabled;
    AddCR_CheckBox->setChecked(config.AddCR);
    if (!decoded.Complete()) return;
    RS232ParBox->setEditText(ItemText(Parities, config.ParityIndex));
    RS232StopBox->setEditText(ItemText(StopBits, config.StopBitsIndex));
    RS232DatasBox->setEditText(ItemText(DataBits, config.DataBitsIndex));
    RunListHandlers();
    ApplyEnableRules();
    UpdateBtn->setEnabled(true);
}

std::string TAConfig::BuildConfigurationCommand() {
    return Sequencer->BuildConfigurationCommand(ConfigurationToWrite());
}

TConfigWrite TAConfig::ConfigurationToWrite() {
    // The record is built from the lists' indexes; each list's index first follows the text it
    // shows, so what is written is what the user sees.
    RunListHandlers();
    TConfigWrite write;
    ModuleConfig& config = write.Config;
    config.NewAddress = NewAddress;
    config.Rs232BaudIndex = Rs232BaudIndex;
    config.Rs485BaudIndex = Rs485BaudIndex;
    config.ModeIndex = ModeIndex;
    config.CheckSum = CheckSum_CheckBox->isChecked();
    config.InterfaceIndex = InterfaceIndex;
    config.LineSettingsEnabled = LineSettingsEnabled;
    config.AddCR = AddCR_CheckBox->isChecked();
    config.ParityIndex = ParityIndex;
    config.StopBitsIndex = StopBitsIndex;
    config.DataBitsIndex = DataBitsIndex;
    // isHidden, not isVisible: what counts is whether the option is offered, not whether the
    // dialog happens to be on the screen.
    write.CheckSumOffered = !CheckSum_CheckBox->isHidden();
    return write;
}

std::string TAConfig::DeviceIdToWrite() {
    return ID_CEdit->Text().toLatin1().toStdString();
}

std::string TAConfig::DelimiterToWrite() {
    return DelComboBox->currentText().toLatin1().toStdString();
}

std::uint16_t TAConfig::GateTimeToWrite() {
    const auto value = DecimalFieldValue(GateTimeCEdit->Text(), MaxGateTime);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(value.value_or(0), MaxGateTime));
}
