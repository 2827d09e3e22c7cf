#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The Authorization header botocore gives a request at a fixed instant: the
# reference the signature tests compare with. Reads one JSON object per line
# (method, url, access, secret, region, time "YYYYmmddTHHMMSSZ"), prints one
# header per line.
import datetime
import json
import sys

import botocore.auth
from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.config import Config
from botocore.credentials import Credentials


class FixedClock(datetime.datetime):
    instant = None

    @classmethod
    def utcnow(cls):
        return cls.instant


class FixedDatetimeModule:
    datetime = FixedClock


botocore.auth.datetime = FixedDatetimeModule

for line in sys.stdin:
    case = json.loads(line)
    FixedClock.instant = FixedClock.strptime(case["time"], "%Y%m%dT%H%M%SZ")
    request = AWSRequest(method=case["method"], url=case["url"])
    request.context["client_config"] = Config(s3={"payload_signing_enabled": False})
    S3SigV4Auth(Credentials(case["access"], case["secret"]), "s3", case["region"]).add_auth(request)
    print(request.headers["Authorization"], flush=True)
