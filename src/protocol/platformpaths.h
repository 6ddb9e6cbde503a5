#pragma once
// The platform's paths, each written once. A request's URL is the server base URL
// (SettingData::getHttpServer, read anew for every request) followed by one of the server's
// paths; the service host's paths follow platform::serviceHost().

#include <QString>

namespace PlatformPaths {

// Sign-in, registration and passwords
inline const QString kLogin = QStringLiteral("/user/main/login");
inline const QString kSmsCode = QStringLiteral("/sms/main/send");
inline const QString kRegister = QStringLiteral("/user/main/add");
inline const QString kResetPassword = QStringLiteral("/user/main/reset_password");
inline const QString kChangePassword = QStringLiteral("/user/main/reset_my_password");

// Catalogue lists
inline const QString kLiveList = QStringLiteral("/live/course/index");
inline const QString kDemandList = QStringLiteral("/demand/course/index");
inline const QString kMicroList = QStringLiteral("/micro/course/index");
inline const QString kFamilyList = QStringLiteral("/home/edu/index");
inline const QString kSearchList = QStringLiteral("/search/lesson/index");
// The teaching module: its schedule list and its details, told apart by the body's "do"
inline const QString kTeaching = QStringLiteral("/teaching/");

// Course details, each followed by the course id
inline const QString kLiveDetail = QStringLiteral("/live/course/detail/");
inline const QString kDemandDetail = QStringLiteral("/demand/course/detail/");
inline const QString kMicroDetail = QStringLiteral("/micro/course/detail/");
inline const QString kFamilyDetail = QStringLiteral("/home/edu/detail/");

// Booking a live course, the classroom session
inline const QString kBooking = QStringLiteral("/live/choose/add");
inline const QString kSession = QStringLiteral("/live/session/index");

// The advert strips of the catalogues (the live one also on the home page)
inline const QString kLiveAdverts = QStringLiteral("/ad/info/index?id=6");
inline const QString kDemandAdverts = QStringLiteral("/ad/info/index?id=7");
inline const QString kFamilyAdverts = QStringLiteral("/ad/info/index?id=8");
inline const QString kMicroAdverts = QStringLiteral("/ad/info/index?id=9");

// Web pages of the server
inline const QString kCourseWorkPage = QStringLiteral("/live_exam/addon.php");
inline const QString kPersonalSpacePage = QStringLiteral("/live_sns/mysns.php");

// On the service host: the update query and the chat and comment pages
inline const QString kUpdate = QStringLiteral("/update_pc");
inline const QString kChatPage = QStringLiteral("/chat/room/chat");
inline const QString kCommentsPage = QStringLiteral("/kestrunevideolive/comment/comments.html");

} // namespace PlatformPaths
