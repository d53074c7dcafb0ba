' A minimal channel for trying the installer against the simulated player:
' an empty scene that stays until the user presses Back.
sub Main()
    screen = CreateObject("roSGScreen")
    port = CreateObject("roMessagePort")
    screen.SetMessagePort(port)
    screen.CreateScene("Scene")
    screen.Show()
    print "VelvetCast sample channel started"
    while true
        msg = wait(0, port)
        if type(msg) = "roSGScreenEvent" and msg.IsScreenClosed() then return
    end while
end sub
