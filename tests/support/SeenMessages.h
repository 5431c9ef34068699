#pragma once

#include <vector>

#include "components/MessageBox.h"

// Collects the message boxes the program shows while it lives, instead of showing them, and puts
// the previous handler back when it goes.
class SeenMessages {
public:
    SeenMessages()
        : old_(SetMessageHandler([this](QWidget*, const MessageRequest& m) { boxes.push_back(m); })) {}
    ~SeenMessages() { SetMessageHandler(old_); }
    SeenMessages(const SeenMessages&) = delete;
    SeenMessages& operator=(const SeenMessages&) = delete;

    std::vector<MessageRequest> boxes;

private:
    MessageHandler old_;
};
