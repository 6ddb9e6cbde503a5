/*
 * Gives one name to each text key, fixed value and size the client relies on: the keys of the
 * server's JSON replies and of each kind of course record, the layout rectangles of the course
 * cards, the fields of a download record, and the registry keys and value names where settings are
 * kept. Each value is an inline const, so every source that includes the header shares one object
 * per name. Several names carry the same text (KEY_TEACHER_DESKTOP and KEY_STREAM_DESKTOP,
 * KEY_SL_TITLE and KEY_TITLE, CODE_SUCCESS and VALUE_ONE), so changing one of them leaves the
 * other as it is.
 */
#pragma once
// Named constants shared by the whole client. Other sources use the names, never the values.

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// Identity, storage places and server
inline const QString DEFAULT_HTTP_SERVER = QStringLiteral("http://platform.orvanto.example");
// Passed through QObject::tr, so unlike the other strings the title can be translated; it is built
// once, when the program's static values are made.
inline const QString APP_TITLE = QObject::tr("Orvanto");
// Written with doubled backslashes, so the string holds single ones between the hive and each
// subkey.
inline const QString REG_PATH = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\kestrune_tessaro_velmora");


// Reply envelope, login reply and paging keys
inline const QString KEY_CODE = QStringLiteral("code");
// Kept as text, not a number; VALUE_ONE has the same text under a name of its own.
inline const QString CODE_SUCCESS = QStringLiteral("1");
inline const QString KEY_USER_AVATAR = QStringLiteral("user_avatar");
inline const QString KEY_USER_PHONE = QStringLiteral("user_phone");
inline const QString KEY_SM_NAME = QStringLiteral("sm_name");
inline const QString KEY_CM_NAME = QStringLiteral("cm_name");
inline const QString KEY_USER_ROLE_ID = QStringLiteral("user_role_id");
inline const QString KEY_USER_ID = QStringLiteral("user_id");
inline const QString KEY_USER_NAME = QStringLiteral("user_name");
inline const QString KEY_USER_REALNAME = QStringLiteral("user_realname");
inline const QString KEY_TOKEN = QStringLiteral("token");
inline const QString VALUE_ONE = QStringLiteral("1");
inline const QString KEY_DATA = QStringLiteral("data");
inline const QString KEY_PAGE_NOW = QStringLiteral("page_now");
inline const QString KEY_TOTAL_PAGE = QStringLiteral("total_page");
inline const QString KEY_TOTAL_ROWS = QStringLiteral("total_rows");
inline const QString KEY_PAGE_DATA = QStringLiteral("page_data");

// Course record keys: live course
inline const QString KEY_LC_IMG = QStringLiteral("lc_img");
inline const QString KEY_LC_TITLE = QStringLiteral("lc_title");
inline const QString KEY_LC_TEACHER = QStringLiteral("lc_teacher");
inline const QString KEY_LC_CHOOSE_NUM = QStringLiteral("lc_choose_num");
inline const QString KEY_LC_OPEN_STATUS = QStringLiteral("lc_open_status");
inline const QString KEY_LC_CHOOSE_STATUS = QStringLiteral("lc_choose_status");
inline const QString KEY_LC_VIDEO = QStringLiteral("lc_video");
inline const QString KEY_LC_ID = QStringLiteral("lc_id");
inline const QString KEY_LC_TEACHER_USER_ID = QStringLiteral("lc_teacher_user_id");
inline const QString KEY_RTMP_SERVER = QStringLiteral("rtmp_server");
inline const QString KEY_RTMP_ROOM = QStringLiteral("rtmp_room");
inline const QString KEY_LC_ABSTRACT = QStringLiteral("lc_abstract");

// live course details
inline const QString KEY_TEACHER = QStringLiteral("teacher");
// "desktop" and "camera" appear twice, as teacher keys here and as stream keys below (and
// KEY_CAMERA later): the names differ, the text is the same.
inline const QString KEY_TEACHER_DESKTOP = QStringLiteral("desktop");
inline const QString KEY_TEACHER_CAMERA = QStringLiteral("camera");
inline const QString KEY_STUDENT = QStringLiteral("student");
inline const QString KEY_HIGH = QStringLiteral("high");
inline const QString KEY_MEDIUM = QStringLiteral("medium");
inline const QString KEY_LOW = QStringLiteral("low");
inline const QString KEY_STREAM_DESKTOP = QStringLiteral("desktop");
inline const QString KEY_STREAM_CAMERA = QStringLiteral("camera");
inline const QString KEY_CREATE_DATELINE = QStringLiteral("create_dateline");

// on-demand course
inline const QString KEY_DC_IMG = QStringLiteral("dc_img");
inline const QString KEY_DC_TITLE = QStringLiteral("dc_title");
inline const QString KEY_DC_TEACHER = QStringLiteral("dc_teacher");
inline const QString KEY_DC_DEMAND_NUM = QStringLiteral("dc_demand_num");
inline const QString KEY_DC_VIDEO = QStringLiteral("dc_video");
inline const QString KEY_DC_ID = QStringLiteral("dc_id");
inline const QString KEY_DC_ABSTRACT = QStringLiteral("dc_abstract");

// search hit
inline const QString KEY_SL_IMG = QStringLiteral("img");
// The search hit's keys drop the prefix the other course kinds use, so its title, teacher and
// abstract keys have the same text as KEY_TITLE, KEY_TEACHER and KEY_ABSTRACT.
inline const QString KEY_SL_TITLE = QStringLiteral("title");
inline const QString KEY_SL_TEACHER = QStringLiteral("teacher");
inline const QString KEY_SL_DEMAND_NUM = QStringLiteral("demand_num");
inline const QString KEY_SL_VIDEO = QStringLiteral("video");
inline const QString KEY_SL_ID = QStringLiteral("id");
inline const QString KEY_SL_ABSTRACT = QStringLiteral("abstract");
inline const QString KEY_SL_KEY_TYPE = QStringLiteral("sl_key_type");

// micro-lesson
inline const QString KEY_MC_IMG = QStringLiteral("mc_img");
inline const QString KEY_MC_TITLE = QStringLiteral("mc_title");
inline const QString KEY_MC_TEACHER = QStringLiteral("mc_teacher");
inline const QString KEY_MC_DEMAND_NUM = QStringLiteral("mc_demand_num");
inline const QString KEY_MC_VIDEO = QStringLiteral("mc_video");
inline const QString KEY_MC_ID = QStringLiteral("mc_id");
inline const QString KEY_MC_ABSTRACT = QStringLiteral("mc_abstract");

// family education
inline const QString KEY_HE_IMG = QStringLiteral("he_img");
inline const QString KEY_HE_TITLE = QStringLiteral("he_title");
inline const QString KEY_HE_DEMAND_NUM = QStringLiteral("he_demand_num");
inline const QString KEY_HE_VIDEO = QStringLiteral("he_video");
inline const QString KEY_HE_ID = QStringLiteral("he_id");
inline const QString KEY_HE_ABSTRACT = QStringLiteral("he_abstract");

// advert item
inline const QString KEY_AI_NAME = QStringLiteral("ai_name");
inline const QString KEY_AI_PATH = QStringLiteral("ai_path");
inline const QString KEY_AD_LINK = QStringLiteral("ad_link");

// Details record keys
inline const QString KEY_TITLE = QStringLiteral("title");
inline const QString KEY_IMG_URL = QStringLiteral("imgUrl");
inline const QString KEY_ABSTRACT = QStringLiteral("abstract");
inline const QString KEY_VIDEO = QStringLiteral("video");
inline const QString KEY_DESKTOP_HIGH = QStringLiteral("desktopHigh");
inline const QString KEY_DESKTOP_MEDIUM = QStringLiteral("desktopMedium");
inline const QString KEY_DESKTOP_LOW = QStringLiteral("desktopLow");
inline const QString KEY_CAMERA = QStringLiteral("camera");
inline const QString KEY_DEMAND_NUM = QStringLiteral("demand_num");
inline const QString KEY_EXAM_ID = QStringLiteral("exam_id");
inline const QString KEY_IS_LIVE_WIDGET = QStringLiteral("is_live_widget");
inline const QString KEY_IS_MASTER_TEACHER = QStringLiteral("is_master_teacher");
inline const QString VALUE_TRUE = QStringLiteral("true");
inline const QString KEY_ID = QStringLiteral("id");

// Layout of the course cards; the text panel's children are placed relative to the panel.
inline const QSize GRID_CELL_SIZE(241, 236);
// Equal to GRID_CELL_SIZE, so a card fills its grid cell with no gap around it. The image starts 8
// px in and is 225 wide, leaving 8 px on the right too: 8 + 225 + 8 = 241.
inline const QSize CARD_SIZE(241, 236);
inline const QRect CARD_IMAGE_RECT(8, 8, 225, 127);
inline const QRect CARD_BADGE_RECT(0, 0, 69, 69);
// The text panel starts where the image ends (8 + 127 = 135) and takes the rest of the card's
// height: 236 - 135 = 101.
inline const QRect CARD_INFO_RECT(0, 135, CARD_SIZE.width(), 101);
// Relative to the panel: as wide as the image (225) and with the same left inset of 8, so title
// and image line up.
inline const QRect CARD_TITLE_RECT(8, 8, CARD_IMAGE_RECT.width(), 36);
inline const QRect CARD_TEACHER_ICON_RECT(8, 53, 15, 15);
// Each text starts 4 px right of its 15 px icon: 8 + 15 + 4 = 27 here, and 170 + 15 + 4 = 189 for
// the count, whose 40 px end at 229, inside the 241 px panel.
inline const QRect CARD_TEACHER_RECT(27, 53, 60, 15);
inline const QRect CARD_COUNT_ICON_RECT(170, 53, 15, 15);
inline const QRect CARD_COUNT_RECT(189, 53, 40, 15);
inline const QRect CARD_DATE_ICON_RECT(8, 77, 15, 15);
inline const QRect CARD_DATE_RECT(27, 77, 100, 15);
// Placed from the card's right edge: 241 - 86 = 155, so the 70 px button ends at 225, 16 px from
// the edge; its top at 72 plus 25 px ends at 97, within the 101 px panel.
inline const QRect CARD_BUTTON_RECT(CARD_SIZE.width() - 86, 72, 70, 25);
inline const QSize FAMILY_CARD_SIZE(241, 214);
inline const QRect FAMILY_CARD_IMAGE_RECT(8, 8, 225, 127);
// Same image and panel start as the course card, but the card is 22 px shorter, so the panel is
// 214 - 135 = 79 high; its constants give two icon and text pairs only.
inline const QRect FAMILY_CARD_INFO_RECT(0, 135, FAMILY_CARD_SIZE.width(), 79);
inline const QRect FAMILY_CARD_TITLE_RECT(8, 8, FAMILY_CARD_IMAGE_RECT.width(), 36);
inline const QRect FAMILY_CARD_ICON1_RECT(8, 53, 15, 15);
inline const QRect FAMILY_CARD_TEXT1_RECT(27, 53, 100, 15);
inline const QRect FAMILY_CARD_ICON2_RECT(170, 53, 15, 15);
inline const QRect FAMILY_CARD_TEXT2_RECT(189, 53, 40, 15);

// Requests, download records, web views and registry values
inline const QString PAGE_LIMIT = QStringLiteral("12");
inline const QSize DOWNLOAD_ROW_SIZE(780, 126);
inline const QString KEY_CONFIG_DATA = QStringLiteral("ConfigData");
// DownloadDeletion::finishPending reads a stored record's file name through this key and removes
// that record only when no file has that name any more.
inline const QString KEY_FILE_NAME = QStringLiteral("FileName");
inline const QString KEY_FILE_URL = QStringLiteral("FileUrl");
inline const QString KEY_DOWNLOAD_STATE = QStringLiteral("DownloadState");
inline const QString KEY_FILE_TOTAL_BYTE = QStringLiteral("FileTotalByte");
// Optional: the ETag (else Last-Modified) of the bytes on disk, sent as "If-Range" on a resume.
inline const QString KEY_FILE_VALIDATOR = QStringLiteral("FileValidator");
inline const QString STATE_DOWNLOAD_START = QStringLiteral("downloadStart");
inline const QString STATE_DOWNLOAD_FINISHED = QStringLiteral("downloadFinished");
inline const QString WEB_USER_AGENT = QStringLiteral(
    "User-Agent:Mozilla/5.0 (Linux; Android 5.0; SM-G900P Build/LRX21T) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/58.0.3029.110 Mobile Safari/537.36");
inline const QString REG_USER = QStringLiteral("user");
inline const QString REG_PASSWD = QStringLiteral("passwd");
inline const QString REG_IS_SAVE_PWD = QStringLiteral("isSavePwd");
// A key of its own, apart from REG_PATH; SCREEN_CAPTURE_DEVICE has the same text as its last part.
inline const QString REG_CAPTURE_PATH = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\screen-capture-recorder");
inline const QString REG_RTMP_MIC = QStringLiteral("rtmpMic");
inline const QString REG_RTMP_CAMERA = QStringLiteral("rtmpCamera");
inline const QString SCREEN_CAPTURE_DEVICE = QStringLiteral("screen-capture-recorder");
// The broadcast's capture size ("全屏", one of the presets or "自定义") and output scale (0-4).
inline const QString REG_SCREEN_SIZE = QStringLiteral("screenSize");
inline const QString REG_SCALE_SCREEN_SIZE = QStringLiteral("scaleScreenSize");
// Each entry is width, a capital X, then height, from 1920X1080 down to 640X480; QStringList
// lookups compare case-sensitively by default, so "1280x720" with a small x would match no entry.
inline const QStringList CAPTURE_SIZE_PRESETS = {QStringLiteral("1920X1080"), QStringLiteral("1366X768"),
                                                 QStringLiteral("1280X720"),  QStringLiteral("1024X576"),
                                                 QStringLiteral("800X600"),   QStringLiteral("640X480")};
// The product key's values naming the accounts of the three roles of a multi-teacher
// session (deployment configuration; empty: nobody holds that role).
inline const QString REG_SESSION_MASTER_TEACHER = QStringLiteral("sessionMasterTeacher");
inline const QString REG_SESSION_SLAVE_TEACHER1 = QStringLiteral("sessionSlaveTeacher1");
inline const QString REG_SESSION_SLAVE_TEACHER2 = QStringLiteral("sessionSlaveTeacher2");

// Built-in service host (chat room, course comments, update check): scheme and host only.
// The product key's value "ServiceHost" overrides it; read it through platform::serviceHost().
inline const QString DEFAULT_SERVICE_HOST = QStringLiteral("http://service.orvanto.example");
