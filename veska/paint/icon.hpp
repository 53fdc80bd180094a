// The toolkit's built-in line icons (shapes of the Lucide set under the same names).
#pragma once

#include <cstddef>
#include <cstdint>

namespace veska {

// No member has an explicit value, so the numbers run without gaps from None = 0 to Wand_Sparkles
// = 188. Inserting or removing a member in the middle renumbers everything after it, which matters
// to any table indexed by the value; appending at the end leaves existing numbers alone. None
// doubles as the "no icon" default in Drag_Look.
enum class Icon : std::uint16_t {
    None, Folder, Folder_Open, Folder_Plus, File, File_Plus, File_Text, File_Code, File_Image, File_Archive,
    File_Music, File_Video_Camera, Image, Music, Video, Code, Archive, Hard_Drive, House, Search, Settings, X, Check,
    Plus, Minus, Trash, Pencil, Copy, Scissors, Clipboard, Save, Download, Upload, Refresh_Cw, Undo_2, Redo_2, Star,
    Heart, Info, Circle_Alert, Triangle_Alert, Bell, User, Users, Lock, Lock_Open, Eye, Eye_Off, Menu, Ellipsis,
    Ellipsis_Vertical, Layout_Grid, List, Table, Columns_3, Arrow_Up, Arrow_Down, Arrow_Left, Arrow_Right,
    Arrow_Up_Down, Chevron_Up, Chevron_Down, Chevron_Left, Chevron_Right, Chevrons_Up_Down, Funnel, Calendar, Clock,
    Mail, Link, External_Link, Maximize_2, Minimize_2, Sun, Moon, Palette, Terminal, Cpu, Wifi, Battery, Volume_2,
    Volume_X, Play, Pause, Square, Zoom_In, Zoom_Out, Panel_Left, Panel_Right, Panel_Left_Open, Grip_Vertical, Move,
    Maximize, Minimize, Circle, Circle_Check, Circle_X, Square_Check, Loader_Circle, Bold, Italic, Underline,
    Strikethrough, Highlighter, Heading_1, Heading_2, Heading_3, Text_Quote, List_Ordered, List_Todo, Pilcrow, Leaf,
    Gauge, Zap, Mic, Mic_Off, Bluetooth, Shield, Moon_Star, Sun_Moon, Plane, Circle_Dot, Sun_Dim, Battery_Medium,
    Power, Skip_Back, Skip_Forward, Bell_Off, Monitor, Volume_1, Battery_Low, Battery_Full, Battery_Charging,
    Log_Out, Rotate_Ccw, Rotate_Cw, Sliders_Horizontal, Settings_2, Headphones, Speaker, Mouse, Keyboard, Gamepad_2,
    Tablet, Smartphone, Laptop, Printer, Camera, App_Window, Cloud, Cloud_Sun, Cloud_Moon, Cloud_Rain, Cloud_Drizzle,
    Cloud_Snow, Cloud_Fog, Cloud_Lightning, Wind, Droplets, Thermometer, Shuffle, Repeat, Repeat_1, List_Music,
    Disc_3, Bookmark, Book_Open, Timer, Rewind, Fast_Forward, Memory_Stick, Network, Ethernet_Port, Activity,
    Arrow_Big_Up_Dash, Paperclip, Database, Shield_Check, Send, Thumbs_Up, Thumbs_Down, Smile, Sticker, Reply,
    Captions, Captions_Off, Picture_In_Picture, Sparkles, Wand_Sparkles
};
// Includes None: the last member is 188, so 189 entries cover every value and a valid index is
// below icon_count. The literal is not tied to the enum by the compiler, so it has to change
// together with the list; one icon added after Wand_Sparkles makes it 190.
inline constexpr std::size_t icon_count = 189;

}  // namespace veska
