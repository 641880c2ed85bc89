def _server_options():
    options = {"host": "127.0.0.1", "log_level": "warning"}
    # Open requests get one second at shutdown, so that a quit never waits for a CPU
    # generation; older uvicorn releases have no such setting and stop at once.
    if "timeout_graceful_shutdown" in inspect.signature(uvicorn.Config.__init__).parameters:
        options["timeout_graceful_shutdown"] = 1
    return options


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Quenla __BRIDGE_NAME__ bridge")
    parser.add_argument("--port", type=int, required=True)
    arguments = parser.parse_args()
    logger.info("Starting __BRIDGE_NAME__ bridge port=%s device=%s", arguments.port, DEVICE)
    uvicorn.run(app, port=arguments.port, **_server_options())
