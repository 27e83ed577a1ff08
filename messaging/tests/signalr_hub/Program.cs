// A SignalR hub for the messaging tests: started by a test on 127.0.0.1 at the port it names, JSON
// protocol, keep-alive of one second. It stops when its standard input closes (the test ends) or after
// ten minutes at the latest.
using System.Runtime.CompilerServices;
using System.Threading.Channels;
using Microsoft.AspNetCore.SignalR;

if (args.Length < 1 || !int.TryParse(args[0], out var port))
{
    Console.Error.WriteLine("usage: SignalRTestHub <port>");
    return 2;
}

var builder = WebApplication.CreateBuilder(new WebApplicationOptions { Args = Array.Empty<string>() });
builder.Logging.ClearProviders();
builder.WebHost.ConfigureKestrel(k => k.Listen(System.Net.IPAddress.Loopback, port));
builder.Services.AddSignalR(o =>
{
    o.KeepAliveInterval = TimeSpan.FromSeconds(1);
    o.ClientTimeoutInterval = TimeSpan.FromSeconds(30);
    o.EnableDetailedErrors = true;
    o.MaximumReceiveMessageSize = 1024 * 1024;
});
var app = builder.Build();
app.UseWebSockets();
app.MapHub<TestHub>("/hub");

var lifetime = app.Services.GetRequiredService<IHostApplicationLifetime>();
_ = Task.Run(() =>
{
    // The test holds our standard input open while it runs.
    try { while (Console.In.Read() >= 0) { } } catch { }
    lifetime.StopApplication();
});
_ = Task.Delay(TimeSpan.FromMinutes(10)).ContinueWith(_ => lifetime.StopApplication());

app.Lifetime.ApplicationStarted.Register(() => Console.WriteLine("listening " + port));
app.Run();
return 0;

public class Customer
{
    public string Name { get; set; } = "";
    public int Age { get; set; }
    public long Points { get; set; }
    public double Balance { get; set; }
    public bool Active { get; set; }
}

public static class HubLog
{
    private static int cancelled;
    public static int Cancelled => Volatile.Read(ref cancelled);
    public static void Cancel(string what)
    {
        Interlocked.Increment(ref cancelled);
        Console.WriteLine("cancelled " + what);
    }
}

public class TestHub : Hub
{
    public override Task OnConnectedAsync()
    {
        var query = Context.GetHttpContext()?.Request.Query;
        if (query != null && query.ContainsKey("reject"))
            throw new HubException("rejected by the test hub");
        return base.OnConnectedAsync();
    }

    public string EchoString(string s) => s;
    public int EchoInt(int i) => i;
    public long EchoLong(long l) => l;
    public double EchoDouble(double d) => d;
    public bool EchoBool(bool b) => !b;
    public string? EchoNull(string? s) => s == null ? null : "not null";
    public int[] EchoArray(int[] a) => a.Reverse().ToArray();
    public int SumArray(int[] a) => a.Sum();

    public Customer EchoCustomer(Customer c)
    {
        c.Age += 1;
        c.Points = -c.Points;
        c.Name = c.Name + "!";
        c.Active = !c.Active;
        return c;
    }

    public string Fail(string text) => throw new HubException(text);

    public async IAsyncEnumerable<int> Counter(int count, int delayMs,
        [EnumeratorCancellation] CancellationToken token)
    {
        for (var i = 0; i < count; ++i)
        {
            try
            {
                await Task.Delay(delayMs, token);
            }
            catch (OperationCanceledException)
            {
                HubLog.Cancel("Counter");
                yield break;
            }
            yield return i;
        }
    }

    public int CancelledStreams() => HubLog.Cancelled;

    public async Task<string> Upload(IAsyncEnumerable<string> parts, string separator)
    {
        var all = new List<string>();
        await foreach (var p in parts)
            all.Add(p);
        return string.Join(separator, all);
    }

    public async Task<int> CallMe(string text, int n)
    {
        await Clients.Caller.SendAsync("Receive", text, n);
        return n;
    }

    public async Task CallMeWithOne(string text)
    {
        await Clients.Caller.SendAsync("Receive", text);
    }
}
