'''The running player as a second start finds it: the media-player name with Raise and
OpenUri, each call written down by dbusmock.'''

BUS_NAME = 'org.mpris.MediaPlayer2.tanvovideos'
MAIN_OBJ = '/org/mpris/MediaPlayer2'
MAIN_IFACE = 'org.mpris.MediaPlayer2'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethod(MAIN_IFACE, 'Raise', '', '', '')
    mock.AddMethod('org.mpris.MediaPlayer2.Player', 'OpenUri', 's', '', '')
